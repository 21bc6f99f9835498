// The accent dialog as a keyboard and screen-reader user meets it: every control has a name,
// Tab walks the controls in reading order, Escape keeps the colour, cancel puts it back.

#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <memory>
#include <string>

#include "shell/theme/accent_color_dialog_model.hpp"
#include "shell/theme/material_swatches.hpp"
#include "shell/theme/tests/qt_app.hpp"
#include "shell/theme/theme.hpp"

// Links in the static QML plugin. It stands outside the namespaces because the macro declares a
// global symbol.
Q_IMPORT_QML_PLUGIN(Quorvane_ThemePlugin)

namespace qv::theme {
namespace {

using testing::qtApp;
using testing::waitUntil;

// Limit on Tab presses, so that a control that cannot be reached fails a test instead of looping
// for ever.
constexpr int kMaxTabs = 60;

// Loads the dialog's scene with a fresh engine for each test, on the one shared Theme. A test
// starts with the dialog open and 123456 stored, and writes_ counts the colours the theme hands to
// the writer.
class AccentDialogKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtApp();
    // A static initialiser runs once per process; the style has to be chosen before QML that
    // imports the controls is loaded.
    static const bool styled = [] {
      QQuickStyle::setStyle(QStringLiteral("Material"));
      return true;
    }();
    (void)styled;
    // As when a screen reader is running: controls then publish their names.
    QAccessible::setActive(true);
    theme_ = Theme::instance();
    // Stores at once, as a settings write that succeeds.
    theme_->setAccentWriter(
        [this, theme = theme_](std::optional<Color> color, std::function<void()> done) {
          ++writes_;
          theme->setSettings(theme->themeMode(), color);
          done();
        });
    theme_->setSettings(ThemeMode::light, Color{0xFF123456});
    engine_ = std::make_unique<QQmlApplicationEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    engine_->load(QUrl::fromLocalFile(QStringLiteral(QV_SCENE_DIR "/AccentDialogScene.qml")));
    // A scene that fails to load shows itself here, by leaving no root object.
    ASSERT_FALSE(engine_->rootObjects().isEmpty());
    window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().front());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    dialog_ = window_->property("dialog").value<QObject*>();
    model_ = dialog_->property("model").value<AccentColorDialogModel*>();
    open();
  }
  void TearDown() override {
    // The engine goes first, while the writer is still in place. The writer captures this fixture
    // and the theme is shared, so it must be cleared before the fixture is destroyed.
    engine_.reset();
    theme_->setAccentWriter({});
  }

  void open() {
    QMetaObject::invokeMethod(dialog_, "open");
    // Opening may take a transition, so the keys wait until the dialog reports that it is open.
    ASSERT_TRUE(waitUntil([&] { return dialog_->property("opened").toBool(); }));
  }
  QString focused() const {
    QQuickItem* item = window_->activeFocusItem();
    return item ? item->objectName() : QString();
  }
  // Presses Tab until the control named `name` has the focus; false when it never does.
  bool tabTo(const QString& name) {
    // The focus is checked before each press, so a control that has it already takes none.
    for (int i = 0; i < kMaxTabs && focused() != name; ++i) QTest::keyClick(window_, Qt::Key_Tab);
    return focused() == name;
  }

  Theme* theme_ = nullptr;
  int writes_ = 0;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QQuickWindow* window_ = nullptr;
  QObject* dialog_ = nullptr;
  AccentColorDialogModel* model_ = nullptr;
};

TEST_F(AccentDialogKeysTest, TabWalksEveryNamedControlInReadingOrder) {
  QStringList order;
  QStringList unnamed;
  for (int i = 0; i < kMaxTabs; ++i) {
    QTest::keyClick(window_, Qt::Key_Tab);
    QQuickItem* item = window_->activeFocusItem();
    ASSERT_TRUE(item);
    // A name seen before means the ring is closed. Controls are told apart by objectName alone, so
    // two with the same name would end the walk early.
    if (order.contains(item->objectName())) break;  // round the chain once
    order << item->objectName();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    if (!accessible || accessible->text(QAccessible::Name).isEmpty()) unnamed << item->objectName();
  }
  EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
  // The chain is a ring: read it from the first control of the dialog.
  qsizetype start = order.indexOf(QStringLiteral("mode_swatches"));
  ASSERT_GE(start, 0);
  // With start at 2, [c, d, a, b] becomes [a, b, c, d].
  order = order.mid(start) + order.mid(0, start);
  const QStringList expected = {"mode_swatches", "mode_wheel",   "swatch_0",
                                "swatch_20",     "hexField",     "copyHexButton",
                                "dynamicToggle", "cancelButton", "confirmButton"};
  // Only the relative order counts; other controls may stand between. A missing name has index -1,
  // which is never greater than last, so it fails as well.
  qsizetype last = -1;
  for (const QString& name : expected) {
    qsizetype at = order.indexOf(name);
    EXPECT_GT(at, last) << name.toStdString() << " in " << order.join(", ").toStdString();
    last = std::max(last, at);
  }
}

TEST_F(AccentDialogKeysTest, EscapeKeepsTheLastColourCancelPutsBackTheOpeningOne) {
  ASSERT_TRUE(tabTo(QStringLiteral("swatch_3")));
  QTest::keyClick(window_, Qt::Key_Space);
  EXPECT_EQ(theme_->accentColor(), Color{kAccentSwatches[3].color});
  // Escape closes without putting the opening colour back, so the chosen swatch stays stored.
  QTest::keyClick(window_, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !dialog_->property("visible").toBool(); }));
  EXPECT_EQ(theme_->accentColor(), Color{kAccentSwatches[3].color});

  // Reopening makes swatch 3 the opening colour, so cancel returns to it and not to 123456.
  open();
  ASSERT_TRUE(tabTo(QStringLiteral("swatch_0")));
  QTest::keyClick(window_, Qt::Key_Space);
  EXPECT_EQ(theme_->accentColor(), Color{kAccentSwatches[0].color});
  ASSERT_TRUE(tabTo(QStringLiteral("cancelButton")));
  QTest::keyClick(window_, Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return !dialog_->property("visible").toBool(); }));
  EXPECT_EQ(theme_->accentColor(), Color{kAccentSwatches[3].color});
}

// Passing through the hex field stores nothing, so dynamic colour stays on; an edit or Enter
// there chooses the code.
TEST_F(AccentDialogKeysTest, OnlyAnEditOrEnterInTheHexFieldStoresAColour) {
  // SetUp opened the dialog over a stored colour; it is closed and opened again so that it starts
  // with none.
  QTest::keyClick(window_, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !dialog_->property("visible").toBool(); }));
  theme_->setSettings(ThemeMode::light, std::nullopt);
  open();
  writes_ = 0;
  // 120 presses forward and 60 back move the focus through the dialog both ways; leaving the field
  // unedited must not count as a choice.
  for (int i = 0; i < 2 * kMaxTabs; ++i) QTest::keyClick(window_, Qt::Key_Tab);
  for (int i = 0; i < kMaxTabs; ++i) QTest::keyClick(window_, Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(writes_, 0);
  EXPECT_EQ(theme_->accentColor(), std::nullopt);

  ASSERT_TRUE(tabTo(QStringLiteral("hexField")));
  QTest::keyClick(window_, Qt::Key_Return);
  EXPECT_EQ(writes_, 1);
  EXPECT_TRUE(theme_->accentColor().has_value());

  ASSERT_TRUE(tabTo(QStringLiteral("hexField")));
  // Selecting all first makes the typed code replace the old one; the six keys and the Tab that
  // leaves the field add one write, not six.
  QTest::keyClick(window_, Qt::Key_A, Qt::ControlModifier);
  for (char key : std::string("00ff7f")) QTest::keyClick(window_, key);
  QTest::keyClick(window_, Qt::Key_Tab);
  EXPECT_EQ(theme_->accentColor(), Color{0xFF00FF7F});
  EXPECT_EQ(writes_, 2);
}

TEST_F(AccentDialogKeysTest, CopyAndPasteShortcutsWorkOnTheHexCode) {
  QTest::keyClick(window_, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("123456"));
  // The # is accepted on paste and left out of hexText.
  QGuiApplication::clipboard()->setText(QStringLiteral("#00FF7F"));
  QTest::keyClick(window_, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(theme_->accentColor(), Color{0xFF00FF7F});
  EXPECT_EQ(model_->hexText(), QStringLiteral("00FF7F"));
}

}  // namespace
}  // namespace qv::theme
