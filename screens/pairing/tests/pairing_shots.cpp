// Screenshots of the pairing screens: the approval page in its regular and compact heights,
// the trusted-device edit dialog and the paired devices page, each narrow and wide, light
// and dark, in English, Arabic and Japanese. Run under Xvfb; writes PNG files into the
// folder given as the first argument.

#include "screens/common/tests/support/shot_program.hpp"
#include "screens/pairing/paired_devices_controller.hpp"
#include "shell/qml_modules.hpp"

namespace {

// Long enough for the 300 ms transitions of the pages under Xvfb's slow frames.
constexpr int kSettleMs = 700;
constexpr int kNarrow = 420;
constexpr int kWide = 960;
constexpr int kTall = 760;
constexpr int kShort = 560;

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

const qv::theme::testing::ShotScene kScenes[] = {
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
  qv::screens::testing::ShotProgram program(argc, argv);
  if (!program.folder) return 2;
  program.context.setThisDevice(QVariantMap{{"alias", "Workshop"}, {"ip", "192.168.1.10"}});
  qv::screens::PairedDevicesController page{{}};
  page.setDevices({device("a", "Maya's MacBook Pro", qv::DeviceType::mac),
                   device("bb", "Studio PC", qv::DeviceType::windows),
                   device("ccc", "A laptop with a name far too long to fit on one line of the list",
                          qv::DeviceType::linux)});
  // Every scene's window holds the page's controller, which the devices tab is handed.
  const qv::theme::testing::ShotRun run{
      .prefix = "pairing",
      .imports = "import Quorvane.Screens.Pairing",
      .prelude = "property PairedDevicesController handedController\n",
      .narrow = kNarrow,
      .wide = kWide,
      .height = kTall,
      .settleMs = kSettleMs,
      .beforeEach = {},
      .properties = {{QStringLiteral("handedController"), QVariant::fromValue<QObject*>(&page)}}};
  return qv::theme::testing::shootScenes(*program.folder, kLooks, kScenes, run) ? 0 : 1;
}
