/*
 * Checks that a language switch reaches QML bindings, Qt's default locale, layout direction and
 * Qt's own texts, and that a change of the system locale does too while the device is followed.
 * Switches go through the process-wide locale state and arrive at the provider through the event
 * loop, so the tests spin it with waitUntil before they check. The system locale cases run against
 * a fake localed on a private bus. Since the state is shared by the whole process, the fixtures
 * reset it around each test.
 */
#include "shell/translation_provider.hpp"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <thread>

#include "shell/system_locale_watch.hpp"
#include "shell/tests/support/private_bus.hpp"
#include "shell/tests/support/qt_app.hpp"
#include "translations/locale_state.hpp"

namespace qv::shell {
namespace {

using testing::PrivateBus;
using testing::qtApp;
using testing::waitUntil;

// How long the event loop is spun to show that a signal changes nothing.
constexpr int kQuietMs = 200;

struct ProviderFixture : ::testing::Test {
  ProviderFixture() {
    qtApp();
    i18n::resetLocaleStateForTesting();
  }
  // The default QLocale and the layout direction belong to the process, so without this a test
  // ending in Arabic would leave the next one right to left.
  ~ProviderFixture() override {
    i18n::resetLocaleStateForTesting();
    QLocale::setDefault(QLocale::c());
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  }
  QString cancel(const TranslationProvider& provider) const {
    return provider.texts().value("common.cancel").toString();
  }
};

TEST_F(ProviderFixture, BindingsAndTheToolkitFollowASwitchMadeOnAnotherThread) {
  // Declared before the engine and the item so that it is destroyed after them; their bindings
  // read from it.
  TranslationProvider provider;
  QQmlEngine engine;
  provider.attachEngine(&engine);
  // Has to be set before create(), because the bindings look up tr when they are first evaluated.
  engine.rootContext()->setContextProperty("tr", &provider);
  QQmlComponent component(&engine);
  component.setData(R"(import QtQuick
    Item { property string cancel: tr.texts["common.cancel"]
           property string appName: tr.texts["common.appName"]
           property string filled: tr.format("common.countOf", {current: 2, total: 7})
           property string ui: Qt.uiLanguage })",
                    QUrl());
  std::unique_ptr<QObject> item(component.create());
  ASSERT_TRUE(item) << component.errorString().toStdString();
  EXPECT_EQ(item->property("cancel").toString(), "Cancel");
  EXPECT_EQ(item->property("filled").toString(), "2 of 7");
  EXPECT_EQ(item->property("ui").toString(), "en");

  // The join ends the switch before the next check, and this thread has processed no events since,
  // so the checks below see the moment between the switch and its delivery.
  std::thread([] { i18n::applyLocale(i18n::AppLocale::de); }).join();
  // Until the new root is handed down, every answer is still the old language's.
  EXPECT_EQ(cancel(provider), "Cancel");
  EXPECT_EQ(provider.format("common.countOf", {{"current", 2}, {"total", 7}}), "2 of 7");

  EXPECT_TRUE(waitUntil([&] { return item->property("cancel").toString() == "Abbrechen"; }))
      << item->property("cancel").toString().toStdString();
  // Only the cancel text was waited for. The checks from here on do not wait, so everything else
  // must have changed by the time that binding has.
  EXPECT_EQ(provider.locale(), "de");
  EXPECT_EQ(provider.format("common.countOf", {{"current", 2}, {"total", 7}}), "2 von 7");
  EXPECT_EQ(item->property("appName").toString(), "Quorvane");
  EXPECT_EQ(item->property("ui").toString(), "de");
  EXPECT_EQ(QLocale().language(), QLocale::German);
}

// Qt's own texts follow too (its file dialogs); Greek, which Qt has no texts for, shows Qt's
// English rather than the last language's.
TEST_F(ProviderFixture, TheToolkitsLocaleDirectionAndTextsFollowTheShownLanguage) {
  struct Case {
    i18n::AppLocale locale;
    QLocale::Language language;
    QLocale::Script script;
    Qt::LayoutDirection direction;
    const char* lookIn;
  };
  // The order matters: Chinese after Arabic shows the direction turning back to left to right, and
  // Greek and English each follow a language with Qt texts of its own, so a leftover translation
  // would show.
  const Case cases[] = {
      {i18n::AppLocale::ar, QLocale::Arabic, QLocale::ArabicScript, Qt::RightToLeft, "اعثر في:"},
      {i18n::AppLocale::zhHant, QLocale::Chinese, QLocale::TraditionalHanScript, Qt::LeftToRight,
       "尋找於："},
      {i18n::AppLocale::el, QLocale::Greek, QLocale::GreekScript, Qt::LeftToRight, "Look in:"},
      {i18n::AppLocale::de, QLocale::German, QLocale::LatinScript, Qt::LeftToRight, "Suchen in:"},
      {i18n::AppLocale::en, QLocale::English, QLocale::LatinScript, Qt::LeftToRight, "Look in:"},
  };
  TranslationProvider provider;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(i18n::languageTag(c.locale)));
    i18n::applyLocale(c.locale);
    ASSERT_TRUE(
        waitUntil([&] { return provider.locale().toStdString() == i18n::languageTag(c.locale); }));
    EXPECT_EQ(QLocale().language(), c.language);
    EXPECT_EQ(QLocale().script(), c.script);
    EXPECT_EQ(QGuiApplication::layoutDirection(), c.direction);
    // translate() returns the source text when no installed translator has it, which is why the
    // Greek and English rows expect "Look in:" itself.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QString::fromUtf8(c.lookIn));
  }
}

// Stands in for systemd's localed: its one property, and the signal it sends on a change.
class FakeLocaled : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.locale1")
  Q_PROPERTY(QStringList Locale READ locale)
 public:
  QStringList locale() const { return current; }
  QStringList current;
};

constexpr const char* kLocaledService = "org.freedesktop.locale1";
constexpr const char* kLocaledPath = "/org/freedesktop/locale1";

// Puts a fake localed and the watch on separate connections to one private bus, so a change
// travels through the daemon as a real one would. Without a daemon the constructor stops early,
// and the test has to check bus.ok() and skip.
struct SystemLocaleFixture : ProviderFixture {
  SystemLocaleFixture() {
    if (!bus.ok()) return;
    service = bus.connect("qv-localed");
    service.registerObject(kLocaledPath, &localed, QDBusConnection::ExportAllProperties);
    service.registerService(kLocaledService);
    watch.setHandler([this] { provider.preferredLocalesChanged(); });
    watch.start(bus.connect("qv-locale-watch"));
  }
  // Runs before the bus member is destroyed. The names must be released, since connectToBus
  // returns the existing connection for a name already in use, and a later fixture would get one
  // to a dead daemon.
  ~SystemLocaleFixture() override {
    QDBusConnection::disconnectFromBus("qv-locale-watch");
    QDBusConnection::disconnectFromBus("qv-localed");
  }
  // The system locale changes; with `sendValue` off the signal only says it changed.
  void change(const QStringList& assignments, bool sendValue) {
    // Set before the signal goes out, so a reader that answers the signal by asking for the
    // property gets the new value.
    localed.current = assignments;
    auto signal = QDBusMessage::createSignal(kLocaledPath, "org.freedesktop.DBus.Properties",
                                             "PropertiesChanged");
    QVariantMap changed;
    QStringList invalidated;
    if (sendValue) {
      changed.insert("Locale", assignments);
    } else {
      invalidated << "Locale";
    }
    signal << QString(kLocaledService) << changed << invalidated;
    // A failed assertion here returns from change() alone; the test body carries on.
    ASSERT_TRUE(service.send(signal));
  }

  PrivateBus bus;
  FakeLocaled localed;
  // QDBusConnection has no default constructor, so this begins unconnected and is assigned once
  // the bus is up.
  QDBusConnection service{QString()};
  TranslationProvider provider;
  // Declared after provider and so destroyed before it; the handler it holds calls into provider.
  SystemLocaleWatch watch;
};

TEST_F(SystemLocaleFixture, AChangedSystemLocaleSelectsAgainOnlyWhileFollowingTheDevice) {
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
  i18n::setPlatformPreferredLocales(std::vector<i18n::PreferredLocale>{{"en", {}, {"US"}}});
  i18n::followDeviceLocale();
  ASSERT_TRUE(waitUntil([&] { return cancel(provider) == "Cancel"; }));

  change({"LANG=de_DE.UTF-8"}, true);
  EXPECT_TRUE(waitUntil([&] { return cancel(provider) == "Abbrechen"; }))
      << cancel(provider).toStdString();
  EXPECT_EQ(i18n::currentLocale(), i18n::AppLocale::de);
  EXPECT_TRUE(i18n::isFollowingDevice());

  // LC_MESSAGES outranks LANG for texts, so German in LANG with French in LC_MESSAGES must give
  // "Annuler".
  change({"LANG=de_DE.UTF-8", "LC_MESSAGES=fr_FR.UTF-8"}, false);  // read back from localed
  EXPECT_TRUE(waitUntil([&] { return cancel(provider) == "Annuler"; }))
      << cancel(provider).toStdString();

  // A language the user chose stays.
  i18n::applyLocale(i18n::AppLocale::sv);
  ASSERT_TRUE(waitUntil([&] { return provider.locale() == "sv"; }));
  change({"LANG=de_DE.UTF-8"}, true);
  // The condition never holds, so this simply processes events for about 200 ms. Checking at once
  // would pass even if the signal were about to change the language.
  waitUntil([] { return false; }, kQuietMs);
  EXPECT_EQ(provider.locale(), "sv");
  EXPECT_EQ(i18n::currentLocale(), i18n::AppLocale::sv);
}

}  // namespace
}  // namespace qv::shell

#include "translation_provider_test.moc"
