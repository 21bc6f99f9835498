#pragma once
// Small QML scenes for tests of screen pieces: a window made from a QML document, and a
// mouse click on the centre of one of its items.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariantMap>

namespace qv::shell::testing {

// The window `source` describes, made with `properties` (what its screens are handed), shown
// and exposed; fails the test on any QML error.
inline QQuickWindow* createSceneWindow(QQmlEngine& engine, const QByteArray& source,
                                       const QVariantMap& properties = {}) {
  QQmlComponent component(&engine);
  component.setData(source, QUrl(QStringLiteral("qrc:/scene.qml")));
  QObject* object = component.createWithInitialProperties(properties);
  EXPECT_TRUE(object) << component.errorString().toStdString();
  auto* window = qobject_cast<QQuickWindow*>(object);
  if (window) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
  }
  return window;
}

inline void clickCentre(QQuickWindow* window, QQuickItem* item) {
  ASSERT_TRUE(item);
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

}  // namespace qv::shell::testing
