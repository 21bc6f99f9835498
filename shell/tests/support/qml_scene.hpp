#pragma once
// Small QML scenes for tests of screen pieces: a window made from a QML document, an item
// found by name, and a mouse click on the centre of one of its items.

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

// The first item named `name` in the item tree under `within` (itself included): a list's
// header and a Repeater's items have no object parent to search through.
inline QQuickItem* findItem(QQuickItem* within, const char* name) {
  if (!within) return nullptr;
  if (within->objectName() == QLatin1String(name)) return within;
  for (QQuickItem* child : within->childItems()) {
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

inline void clickCentre(QQuickWindow* window, QQuickItem* item) {
  ASSERT_TRUE(item);
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

}  // namespace qv::shell::testing
