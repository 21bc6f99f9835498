// The modal layers' count and the focus helpers of the screen reader: a layer counts once,
// goes when destroyed while shown, and the first control of a scope is found in the focus
// chain's order, never outside the scope.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

#include "screens/common/modal_layers.hpp"
#include "screens/common/screen_reader.hpp"

namespace qv::screens {
namespace {

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "modal_layers_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication instance(argc, argv);
  return instance;
}

TEST(ModalLayers, ALayerCountsOnceAndGoesWhenDestroyedWhileShown) {
  app();
  ModalLayers layers;
  QObject dialog;
  auto menu = std::make_unique<QObject>();
  layers.setShown(&dialog, true);
  layers.setShown(&dialog, true);
  EXPECT_EQ(layers.count(), 1);
  layers.setShown(menu.get(), true);
  EXPECT_EQ(layers.count(), 2);
  menu.reset();
  EXPECT_EQ(layers.count(), 1);
  layers.setShown(&dialog, false);
  layers.setShown(&dialog, false);
  EXPECT_EQ(layers.count(), 0);
  layers.setShown(nullptr, true);
  EXPECT_EQ(layers.count(), 0);
}

struct Scene {
  QQuickWindow window;
  QQuickItem* before = nullptr;  // a control ahead of the scope
  QQuickItem* scope = nullptr;
  QQuickItem* label = nullptr;   // takes no focus
  QQuickItem* first = nullptr;
  QQuickItem* second = nullptr;

  static QQuickItem* control(QQuickItem* parent, bool tab) {
    auto* item = new QQuickItem(parent);
    item->setActiveFocusOnTab(tab);
    item->setSize({10, 10});
    return item;
  }
  Scene() {
    before = control(window.contentItem(), true);
    scope = control(window.contentItem(), false);
    label = control(scope, false);
    first = control(scope, true);
    second = control(scope, true);
  }
};

TEST(ScreenReaderFocus, TheFirstControlOfAScopeIsFoundInsideItOnly) {
  app();
  Scene scene;
  EXPECT_EQ(firstFocusableIn(scene.scope), scene.first);
  scene.first->setVisible(false);
  EXPECT_EQ(firstFocusableIn(scene.scope), scene.second);
  scene.second->setEnabled(false);
  // The control ahead of the scope is not inside it.
  EXPECT_EQ(firstFocusableIn(scene.scope), nullptr);
  EXPECT_EQ(firstFocusableIn(nullptr), nullptr);
}

TEST(ScreenReaderFocus, FocusGoesBackWhereItWasOrToTheFallbacksFirstControl) {
  app();
  Scene scene;
  scene.window.show();
  ScreenReader reader;
  EXPECT_TRUE(reader.giveFocusBack(scene.before, scene.scope));
  EXPECT_TRUE(scene.before->hasActiveFocus());
  // What had the focus went away: the fallback's first control takes it.
  scene.before->setVisible(false);
  EXPECT_TRUE(reader.giveFocusBack(scene.before, scene.scope));
  EXPECT_TRUE(scene.first->hasActiveFocus());
  // A layer whose own control has the focus keeps it.
  scene.second->forceActiveFocus();
  EXPECT_TRUE(reader.enterLayer(scene.scope));
  EXPECT_TRUE(scene.second->hasActiveFocus());
}

// A list's row, a type of its own as a delegate's rows are.
class Row : public QQuickItem {
  Q_OBJECT
};

TEST(ScreenReaderFocus, ArrowsMoveBetweenRowsOfOneKindPastTheirInnerButtonsAndStopAtTheEnds) {
  app();
  Scene scene;
  auto row = [&](bool visible) {
    auto* item = new Row;
    item->setParentItem(scene.scope);
    item->setActiveFocusOnTab(true);
    item->setSize({10, 10});
    item->setVisible(visible);
    return item;
  };
  QQuickItem* one = row(true);
  Scene::control(one, true);  // the row's own menu button
  QQuickItem* two = row(true);
  row(false);  // a row waiting in the view's pool
  QQuickItem* four = row(true);
  Scene::control(scene.window.contentItem(), true);  // a control after the list
  EXPECT_EQ(nextOfKindIn(scene.scope, one, true), two);
  EXPECT_EQ(nextOfKindIn(scene.scope, two, true), four);
  EXPECT_EQ(nextOfKindIn(scene.scope, four, false), two);
  EXPECT_EQ(nextOfKindIn(scene.scope, four, true), nullptr);
  EXPECT_EQ(nextOfKindIn(scene.scope, one, false), nullptr);
  EXPECT_EQ(nextOfKindIn(scene.scope, scene.before, true), nullptr);

  scene.window.show();
  one->forceActiveFocus();
  ScreenReader reader;
  EXPECT_TRUE(reader.moveFocusWithin(scene.scope, true));
  EXPECT_TRUE(two->hasActiveFocus());
  EXPECT_FALSE(reader.moveFocusWithin(nullptr, true));
}

TEST(ScreenReaderAnnouncements, TextsAreFoldedToOnePhraseAndBlanksSayNothing) {
  app();
  ScreenReader reader;
  QStringList said;
  QObject::connect(&reader, &ScreenReader::announced, [&](const QString& t) { said << t; });
  reader.announce("  2 of 3.\n\nPair trusted devices  ");
  reader.announce(" \n ");
  EXPECT_EQ(said, QStringList{"2 of 3. Pair trusted devices"});
}

}  // namespace
}  // namespace qv::screens

#include "modal_layers_test.moc"
