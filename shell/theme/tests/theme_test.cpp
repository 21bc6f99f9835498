/*
 * Checks the theme from its inputs to what QML reads: mode, accent, palette, platform brightness
 * and language go in; signals, colours, fonts and layout numbers come out. Apart from the
 * singleton test, each test makes a parentless theme of its own, so nothing carries over between
 * them. Two views of a theme matter throughout: `data()` is already the new theme after a change,
 * while getters such as `surface()` follow the running animation. Tests therefore either compare
 * `data()` or move the animation by hand with `setCurrentTime` instead of waiting for real time.
 */
#include "shell/theme/theme.hpp"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QRawFont>
#include <QSignalSpy>
#include <QVariantAnimation>

#include "shell/theme/tests/qt_app.hpp"
#include "translations/translations.hpp"

namespace qv::theme {
namespace {

using testing::processPending;
using testing::qtApp;

class ThemeTest : public ::testing::Test {
 protected:
  // The application object has to exist before a theme is made. The locale is process-wide, so it
  // is put back to English before each test, and the pending events are run so that no earlier
  // switch is delivered to the new theme.
  void SetUp() override {
    qtApp();
    i18n::resetLocaleStateForTesting();
    i18n::applyLocale(i18n::AppLocale::en);
    processPending();
  }
  void TearDown() override { i18n::resetLocaleStateForTesting(); }

  // The theme hears of a language switch through a queued call, so until the pending events have
  // run it still has the old font.
  void switchTo(i18n::AppLocale locale) {
    i18n::applyLocale(locale);
    processPending();
  }
};

TEST_F(ThemeTest, ThemeModeChoosesTheScheme) {
  Theme theme(nullptr);
  // A new theme takes its brightness from the platform running the test; fixing it makes the
  // system mode below predictable.
  theme.setSystemDark(false);
  theme.setSettings(ThemeMode::light, std::nullopt);
  EXPECT_FALSE(theme.dark());
  EXPECT_EQ(theme.primary(), Theme::toColor(theme.data().scheme.primary));

  // Made only now, so that the signals from the setup above are not counted.
  QSignalSpy scheme(&theme, &Theme::schemeChanged);
  theme.setSettings(ThemeMode::dark, std::nullopt);
  EXPECT_TRUE(theme.dark());
  EXPECT_EQ(scheme.count(), 1);
  EXPECT_EQ(theme.data().scheme, seedColorScheme(Brightness::dark, std::nullopt, std::nullopt));

  // System follows the platform's brightness.
  theme.setSettings(ThemeMode::system, std::nullopt);
  EXPECT_FALSE(theme.dark());
  theme.setSystemDark(true);
  EXPECT_TRUE(theme.dark());

  // The same inputs again tell nobody.
  scheme.clear();
  theme.setSettings(ThemeMode::system, std::nullopt);
  theme.setSystemDark(true);
  EXPECT_EQ(scheme.count(), 0);
}

// A new theme comes in over 200 ms, linearly: halfway the colours shown are halfway there; a
// change that comes meanwhile starts from what is shown.
TEST_F(ThemeTest, ThemeChangesFadeLinearlyOver200Ms) {
  Theme theme(nullptr);
  theme.setSystemDark(false);
  theme.setSettings(ThemeMode::light, std::nullopt);
  // Jumps to the end of a change that the setup may have started, so that `light` is the settled
  // colour and not one on its way.
  theme.change().setCurrentTime(theme.change().duration());
  const QColor light = theme.surface();
  QSignalSpy colors(&theme, &Theme::colorsChanged);

  theme.setSettings(ThemeMode::dark, std::nullopt);
  QVariantAnimation& change = theme.change();
  EXPECT_EQ(change.duration(), 200);
  EXPECT_EQ(change.easingCurve().type(), QEasingCurve::Linear);
  EXPECT_EQ(change.state(), QAbstractAnimation::Running);
  EXPECT_TRUE(theme.dark()) << "the theme in force changes at once";
  EXPECT_EQ(theme.surface(), light) << "its colours start from the old ones";

  // The target comes from `data()`, since `surface()` still gives the old colour here.
  const QColor dark = Theme::toColor(theme.data().scheme.surface);
  // Rounds a half up as the blend does: 0 and 255 give 128. The tolerance of 1 covers channels
  // that fall, where the halves are reached from the other side.
  auto halfway = [](int a, int b) { return (a + b + 1) / 2; };
  change.setCurrentTime(100);
  EXPECT_NEAR(theme.surface().red(), halfway(light.red(), dark.red()), 1);
  EXPECT_NEAR(theme.surface().green(), halfway(light.green(), dark.green()), 1);
  EXPECT_NEAR(theme.surface().blue(), halfway(light.blue(), dark.blue()), 1);
  // Going back in time works because each blend is made afresh from the two end themes: 50 of 200
  // ms is a quarter of the way.
  change.setCurrentTime(50);
  EXPECT_NEAR(theme.surface().red(), light.red() + (dark.red() - light.red()) / 4.0, 1);

  // Back to light while halfway: from the colour shown, not from the dark one.
  change.setCurrentTime(100);
  const QColor middle = theme.surface();
  theme.setSettings(ThemeMode::light, std::nullopt);
  EXPECT_EQ(theme.surface(), middle);
  // Reaching the full duration also stops the animation, and the colours are then exactly the
  // target's.
  theme.change().setCurrentTime(200);
  EXPECT_EQ(theme.surface(), light);
  EXPECT_EQ(theme.change().state(), QAbstractAnimation::Stopped);
  // The steps above account for six updates: two starts and four moves in time. The count is a
  // lower bound because starting the animation may report a value as well.
  EXPECT_GE(colors.count(), 5);
}

TEST_F(ThemeTest, AccentAndPaletteSeedTheScheme) {
  Theme theme(nullptr);
  theme.setSettings(ThemeMode::light, std::nullopt);
  // Three signals are expected in the end: palette set, accent set, accent cleared. The displayed
  // accent is worked out from the inputs and does not fade, so no animation has to be finished
  // here.
  QSignalSpy accent(&theme, &Theme::accentChanged);
  theme.setPalettePrimary(Color{0xFF009688});
  EXPECT_EQ(theme.displayedAccent(), QColor(0xFF009688));
  EXPECT_EQ(theme.data().scheme, schemeFromSeed(0xFF009688, Brightness::light));
  theme.setSettings(ThemeMode::light, Color{0xFFF44336});
  EXPECT_TRUE(theme.hasAccentColor());
  EXPECT_EQ(theme.displayedAccent(), QColor(0xFFF44336));
  // Clearing the accent goes back to the palette.
  theme.setSettings(ThemeMode::light, std::nullopt);
  EXPECT_EQ(theme.displayedAccent(), QColor(0xFF009688));
  EXPECT_EQ(accent.count(), 3);
}

TEST_F(ThemeTest, LanguageSwitchRebuildsOnlyWhenTheFontChanges) {
  Theme theme(nullptr);
  QSignalSpy scheme(&theme, &Theme::schemeChanged);
  QSignalSpy font(&theme, &Theme::fontChanged);

  // The theme does rebuild on this switch, but the result equals the one in force, so it is
  // dropped without a signal.
  switchTo(i18n::AppLocale::de);  // same family as English
  EXPECT_EQ(scheme.count(), 0);
  EXPECT_EQ(font.count(), 0);
  EXPECT_EQ(theme.rebuilds(), 0);

  switchTo(i18n::AppLocale::ja);
  EXPECT_EQ(font.count(), 1);
  EXPECT_EQ(theme.rebuilds(), 1);
  EXPECT_EQ(theme.fontFamily(), QString::fromStdString(interfaceFontFamily(i18n::AppLocale::ja)));
  EXPECT_EQ(theme.bodyLarge().family(), theme.fontFamily());

  // Applying the language in force again must leave the count at 1.
  switchTo(i18n::AppLocale::ja);
  EXPECT_EQ(theme.rebuilds(), 1);
  switchTo(i18n::AppLocale::fr);
  EXPECT_EQ(font.count(), 2);
  EXPECT_EQ(theme.fontFamily(), QStringLiteral("Noto Sans"));
}

// Every language's own texts are drawn from the family chosen for it, not from a stand-in.
TEST_F(ThemeTest, EveryLanguageHasAnInstalledFamilyWithItsGlyphs) {
  // Two translated texts and the language's own name make up the sample, so that it holds letters
  // the interface really shows.
  const auto cancel = i18n::keyIdOf("common.cancel");
  const auto settings = i18n::keyIdOf("settings.theme");
  ASSERT_TRUE(cancel && settings);
  for (i18n::AppLocale locale : i18n::kAllLocales) {
    switchTo(locale);
    auto root = i18n::currentTranslations();
    QString sample = QString::fromStdString(i18n::localeNativeName(locale)) +
                     QString::fromUtf8(root->text(*cancel).data(),
                                       static_cast<qsizetype>(root->text(*cancel).size())) +
                     QString::fromUtf8(root->text(*settings).data(),
                                       static_cast<qsizetype>(root->text(*settings).size()));
    QString family = QString::fromStdString(interfaceFontFamily(locale));
    QFont font(family);
    SCOPED_TRACE(family.toStdString());
    // QFontInfo reports the family that was actually matched, so a missing font shows up here as a
    // different name.
    EXPECT_EQ(QFontInfo(font).family(), family);
    // QRawFont looks at this one font without fallback; a QFont would quietly borrow missing
    // glyphs from other families.
    QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    int missing = 0;
    for (char32_t ch : sample.toUcs4()) {
      // Latin punctuation and digits in an Arabic text come from the fallback.
      if (ch < 0x80 || QChar::isSpace(ch)) continue;
      if (!raw.supportsCharacter(ch)) ++missing;
    }
    EXPECT_EQ(missing, 0) << sample.toStdString();
  }
}

TEST_F(ThemeTest, MetricsForQml) {
  Theme theme(nullptr);
  // Content is at most 500 wide and centred: at 500 nothing is left over, at 501 the spare 1 is
  // split into 0.5 on each side.
  QVariantMap at500 = theme.contentBounds(500);
  EXPECT_DOUBLE_EQ(at500.value("contentWidth").toDouble(), 500);
  EXPECT_DOUBLE_EQ(at500.value("leftMargin").toDouble(), 0);
  QVariantMap at501 = theme.contentBounds(501);
  EXPECT_DOUBLE_EQ(at501.value("leftMargin").toDouble(), 0.5);
  EXPECT_DOUBLE_EQ(at501.value("rightMargin").toDouble(), 0.5);
  // At 320 there are no side margins, so the minimum of 16 decides.
  QVariantMap padding = theme.pageContentPadding(theme.contentBounds(320), 0, 16);
  EXPECT_DOUBLE_EQ(padding.value("left").toDouble(), 16);
  EXPECT_DOUBLE_EQ(padding.value("right").toDouble(), 16);

  // The bar holds a line of title text plus 32, and never less than 48.
  EXPECT_GE(theme.bottomBarHeight(), 48);
  // A scale of 0.1 turns the 22 pixel title into 2 pixels, far too small to lift the bar above its
  // minimum; a scale of 3 gives 66 pixels and a taller bar.
  EXPECT_DOUBLE_EQ(theme.bottomBar(0, 0, 0.1).barHeight, 48);
  EXPECT_GT(theme.bottomBar(0, 0, 3).barHeight, theme.bottomBarHeight());
  // With a keyboard inset of 300 the padding is 8, not the bottom inset of 20.
  EXPECT_DOUBLE_EQ(theme.bottomBarMetrics(300, 20).value("bottomPadding").toDouble(), 8);

  QVariantMap gradient = theme.backgroundGradient(100, 200, true);
  // Right to left, the gradient starts in the right half of the 100 wide box.
  EXPECT_GT(gradient.value("x1").toDouble(), 50);
  EXPECT_EQ(gradient.value("stops").toList().size(), 3);
  EXPECT_EQ(theme.lineHeight("bodyLarge"), 24);
  EXPECT_EQ(theme.lineHeight("nothing"), 0);
  EXPECT_EQ(theme.cardTitle().weight(), QFont::Bold);
  EXPECT_EQ(theme.titleSized().pixelSize(), 22);
  // Half of 255 is 127.5, expected as 128.
  EXPECT_EQ(theme.mutedOnSurface().alpha(), 128);
}

// QML reads the roles by name: every role of the scheme is a property with its colour.
TEST_F(ThemeTest, EveryRoleIsAPropertyForQml) {
  Theme theme(nullptr);
  theme.setSettings(ThemeMode::dark, Color{0xFF009688});
  // Once the change to the new theme has run.
  theme.change().setCurrentTime(theme.change().duration());
  // This refers into the theme in force, so no input may change while it is used.
  const ColorScheme& scheme = theme.data().scheme;
  int roles = 0;
// The getters are generated from the role list, but the Q_PROPERTY lines are written out by hand.
// A role added only to the list has no property, reads as an invalid colour and fails here by
// name.
#define QV_TEST_ROLE_PROPERTY(name, palette, light, dark)                                 \
  EXPECT_EQ(theme.property(#name).value<QColor>(), Theme::toColor(scheme.name)) << #name; \
  ++roles;
  // The expected count after this has to be changed together with the role list.
  QV_SCHEME_ROLES(QV_TEST_ROLE_PROPERTY)
#undef QV_TEST_ROLE_PROPERTY
  EXPECT_EQ(roles, 49);
#define QV_TEST_FONT_PROPERTY(role, size, line, weight, spacing)                   \
  EXPECT_EQ(theme.property(#role).value<QFont>().pixelSize(), int(size)) << #role; \
  EXPECT_EQ(theme.lineHeight(#role), line);
  QV_TYPE_SCALE(QV_TEST_FONT_PROPERTY)
#undef QV_TEST_FONT_PROPERTY
}

// The engine arguments play no part in which object is returned; the application owns it, so it
// outlives this test.
TEST_F(ThemeTest, ProcessThemeIsOneObject) {
  Theme* theme = Theme::instance();
  EXPECT_EQ(Theme::create(nullptr, nullptr), theme);
  EXPECT_EQ(theme->parent(), QCoreApplication::instance());
}

}  // namespace
}  // namespace qv::theme
