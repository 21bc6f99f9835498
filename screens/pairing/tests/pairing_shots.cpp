// Screenshots of the pairing screens: the approval page in its regular and compact heights,
// the trusted-device edit dialog and the paired devices page, each narrow and wide, light
// and dark, in English, Arabic and Japanese. Run under Xvfb; writes PNG files into the
// folder given as the first argument.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <cstdio>
#include <memory>

#include "screens/pairing/paired_devices_controller.hpp"
#include "shell/app_context.hpp"
#include "shell/qml_modules.hpp"
#include "shell/theme/tests/support/screenshots.hpp"
#include "shell/theme/theme.hpp"
#include "translations/locale_state.hpp"

namespace {

// Long enough for the 300 ms transitions of the pages under Xvfb's slow frames.
constexpr int kSettleMs = 700;
constexpr int kNarrow = 420;
constexpr int kWide = 960;
constexpr int kTall = 760;
constexpr int kShort = 560;

void settle(int ms = kSettleMs) {
  qv::theme::testing::settle(ms);
}

qv::FavoriteDevice device(std::string id, std::string alias, qv::DeviceType type) {
  qv::FavoriteDevice d;
  d.id = id;
  d.fingerprint = "fp-" + id;
  d.ip = "192.168.1.4" + std::to_string(id.size());
  d.alias = std::move(alias);
  d.deviceType = type;
  d.allowWrite = false;
  return d;
}

// Each scene is the body of a window; `open` names the popup it opens, if any.
struct Scene {
  const char* name;
  const char* body;
  const char* open;
  int height;
};

const Scene kScenes[] = {
    {"approval",
     R"(PairingApprovalDialog { objectName: "shown"; candidate: ({ alias: "Maya's MacBook Pro",
        name: "Maya's MacBook Pro", ip: "192.168.1.42", deviceType: 2, fingerprint: "fp",
        allowRead: true, allowWrite: false, hideDevice: false }) })",
     "shown", kTall},
    {"approval-compact",
     R"(PairingApprovalDialog { objectName: "shown"; candidate: ({ alias: "Studio PC",
        name: "Studio PC", ip: "192.168.1.77", deviceType: 3, fingerprint: "fp",
        allowRead: true, allowWrite: true, hideDevice: false }) })",
     "shown", kShort},
    {"edit-dialog", R"(TrustedDeviceEditDialog { objectName: "shown"; record: ({ alias: "Studio PC",
        editedAlias: "Recording studio", name: "Recording studio", ip: "192.168.1.77",
        deviceType: 3, fingerprint: "fp", allowRead: true, allowWrite: true, hideDevice: true }) })",
     "shown", kTall},
    {"paired-devices",
     R"(PairedDevicesPage { anchors.fill: parent; controller: handedController })", nullptr, kTall},
};

const qv::theme::testing::ShotLook kLooks[] = {
    {"en-light", qv::ThemeMode::light, qv::i18n::AppLocale::en},
    {"en-dark", qv::ThemeMode::dark, qv::i18n::AppLocale::en},
    {"ar-dark", qv::ThemeMode::dark, qv::i18n::AppLocale::ar},
    {"ja-light", qv::ThemeMode::light, qv::i18n::AppLocale::ja},
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const auto folder = qv::theme::testing::screenshotFolder(argc, argv);
  if (!folder) return 2;
  const QDir& out = *folder;
  QQuickStyle::setStyle(QStringLiteral("Material"));

  qv::shell::ShellState state;
  qv::shell::TranslationProvider texts;
  qv::shell::AppContext context(state, texts, nullptr);
  qv::shell::AppContext::install(&context);
  context.setThisDevice(QVariantMap{{"alias", "Workshop"}, {"ip", "192.168.1.10"}});
  qv::screens::PairedDevicesController page{{}};
  page.setDevices({device("a", "Maya's MacBook Pro", qv::DeviceType::mac),
                   device("bb", "Studio PC", qv::DeviceType::windows),
                   device("ccc", "A laptop with a name far too long to fit on one line of the list",
                          qv::DeviceType::linux)});
  auto* theme = qv::theme::Theme::instance();

  for (const auto& look : kLooks) {
    qv::i18n::applyLocale(look.locale);
    theme->setSettings(look.mode, std::nullopt);
    for (const Scene& scene : kScenes) {
      for (const int width : {kNarrow, kWide}) {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Every scene's window holds the page's controller, which the devices tab is handed.
        const auto window = qv::theme::testing::createStyledWindow(
            engine, "import Quorvane.Screens.Pairing",
            "property PairedDevicesController handedController\n" + QByteArray(scene.body),
            {{QStringLiteral("handedController"), QVariant::fromValue<QObject*>(&page)}});
        if (!window) return 1;
        window->resize(width, scene.height);
        settle();  // shown and laid out before a popup opens in it
        if (scene.open) {
          if (QObject* popup = window->findChild<QObject*>(QString::fromLatin1(scene.open))) {
            QMetaObject::invokeMethod(popup, "open");
          }
        }
        settle();
        const QString name =
            QStringLiteral("pairing-%1-%2-%3.png")
                .arg(QString::fromLatin1(scene.name), QString::fromLatin1(look.name),
                     width == kNarrow ? QStringLiteral("narrow") : QStringLiteral("wide"));
        if (!qv::theme::testing::saveShot(*window, out, name)) return 1;
      }
    }
  }
  return 0;
}
