// Screenshots of the devices list (empty, shimmering while a scan runs, full with paired,
// unpaired, this device and the hidden section) and of the add-by-address dialog with its
// error line, narrow and wide, light and dark, in English, Arabic and Japanese. Run under
// Xvfb; writes PNG files into the folder given as the first argument.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <cstdio>

#include "screens/devices/tests/support/fake_devices_core.hpp"
#include "shell/app_context.hpp"
#include "shell/qml_modules.hpp"
#include "shell/theme/tests/support/screenshots.hpp"
#include "shell/theme/theme.hpp"
#include "translations/locale_state.hpp"

namespace {

using qv::screens::DevicesSnapshot;
using qv::screens::testing::FakeCore;

// Default wait before a shot; the loop in main passes a longer one for the full list and a shorter
// one after closing a dialog.
constexpr int kSettleMs = 500;
constexpr int kNarrow = 420;
constexpr int kWide = 900;
constexpr int kHeight = 760;

void settle(int ms = kSettleMs) {
  qv::theme::testing::settle(ms);
}

// Every device gets the same port, so the fixtures differ by fingerprint, address, alias and type.
// A null `model` leaves `deviceModel` at its default, as for a peer that announces none.
qv::Device computer(const char* fingerprint, const char* ip, const char* alias, qv::DeviceType type,
                    const char* model = nullptr) {
  qv::Device d;
  d.fingerprint = fingerprint;
  d.ip = ip;
  d.port = 41288;
  d.alias = alias;
  d.deviceType = type;
  if (model) d.deviceModel = model;
  return d;
}

// Builds the stored record that makes `d` count as paired; the two share the fingerprint, and the
// id is derived from it ("f1" gives "id-f1"). A null `custom` leaves `editedAlias` unset, so the
// record carries only the announced alias.
qv::FavoriteDevice trusted(const qv::Device& d, const char* custom, bool hide = false) {
  qv::FavoriteDevice r;
  r.id = std::string("id-") + d.fingerprint;
  r.fingerprint = d.fingerprint;
  r.alias = d.alias;
  r.pairId = "pair";
  if (custom) r.editedAlias = custom;
  r.hideDevice = hide;
  return r;
}

// The starting point of every scene: this computer's name and model, with nothing nearby and
// nothing trusted.
DevicesSnapshot base() {
  DevicesSnapshot state;
  state.thisAlias = "Workstation";
  state.thisModel = "Windows";
  return state;
}

DevicesSnapshot full() {
  DevicesSnapshot state = base();
  const auto studio = computer("f1", "192.168.1.20", "DESKTOP-7Q2", qv::DeviceType::windows);
  const auto laptop =
      computer("f2", "192.168.1.31", "MacBook Air", qv::DeviceType::mac, "MacBookAir10,1");
  const auto guest = computer("f3", "192.168.1.44", "Guest laptop", qv::DeviceType::windows);
  const auto archive = computer("f4", "192.168.1.50", "Archive", qv::DeviceType::windows);
  // The nearby map is keyed by address, so the four fixtures need distinct ones; a repeated
  // address would replace the earlier device.
  for (const auto& d : {guest, laptop, studio, archive})
    state.nearby.devices.insert_or_assign(d.ip, d);
  // Studio has a custom name, the laptop keeps its announced one, and Archive is flagged hidden.
  // Guest is left out here, which makes it the unpaired card.
  state.trusted = {trusted(studio, "Studio PC"), trusted(laptop, nullptr),
                   trusted(archive, nullptr, true)};
  return state;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const auto folder = qv::theme::testing::screenshotFolder(argc, argv);
  // Exit code 2 means no output folder; 1 means that the scene did not load or a picture could not
  // be saved.
  if (!folder) return 2;
  const QDir& out = *folder;
  qv::i18n::applyLocale(qv::i18n::AppLocale::en);
  // Qt Quick Controls picks its style when the controls are first imported, so this has to come
  // before the engine loads the scene.
  QQuickStyle::setStyle(QStringLiteral("Material"));

  qv::shell::ShellState state;
  qv::shell::TranslationProvider texts;
  qv::shell::AppContext context(state, texts, nullptr);
  qv::shell::AppContext::install(&context);
  // Declared before the engine and therefore destroyed after it: the scene holds a plain pointer
  // to this object.
  FakeCore core;
  auto* theme = qv::theme::Theme::instance();

  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  texts.attachEngine(&engine);
  // Initial properties are applied while the root object is being created, so they must be set
  // before `load`.
  engine.setInitialProperties({{QStringLiteral("core"), QVariant::fromValue<QObject*>(&core)}});
  engine.load(QUrl::fromLocalFile(QStringLiteral(QV_SCENE_DIR "/DevicesScene.qml")));
  // `load` returns nothing; an empty list of root objects is how a broken scene shows.
  if (engine.rootObjects().isEmpty()) return 1;
  // The root must be a QQuickWindow with a `page` property, and that page must have a `pageModel`.
  // The loop drives both by name through the meta-object system, so renaming a property or an
  // invokable in QML or C++ breaks this program at run time, not at compile time.
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
  auto* page = window->property("page").value<QObject*>();
  auto* model = page->property("pageModel").value<QObject*>();

  enum class Scene { empty, scanning, full, addressError };
  const struct {
    const char* name;
    Scene scene;
    int width;
    qv::ThemeMode mode;
    qv::i18n::AppLocale locale;
  } shots[] = {
      {"devices-empty-narrow-light", Scene::empty, kNarrow, qv::ThemeMode::light,
       qv::i18n::AppLocale::en},
      {"devices-scanning-narrow-light", Scene::scanning, kNarrow, qv::ThemeMode::light,
       qv::i18n::AppLocale::en},
      {"devices-full-narrow-light", Scene::full, kNarrow, qv::ThemeMode::light,
       qv::i18n::AppLocale::en},
      {"devices-full-wide-dark", Scene::full, kWide, qv::ThemeMode::dark, qv::i18n::AppLocale::en},
      {"devices-scanning-wide-dark", Scene::scanning, kWide, qv::ThemeMode::dark,
       qv::i18n::AppLocale::en},
      {"devices-empty-wide-dark", Scene::empty, kWide, qv::ThemeMode::dark,
       qv::i18n::AppLocale::en},
      {"devices-full-narrow-dark-ar", Scene::full, kNarrow, qv::ThemeMode::dark,
       qv::i18n::AppLocale::ar},
      {"devices-full-wide-light-ja", Scene::full, kWide, qv::ThemeMode::light,
       qv::i18n::AppLocale::ja},
      {"add-address-error-narrow-light", Scene::addressError, kNarrow, qv::ThemeMode::light,
       qv::i18n::AppLocale::en},
      {"add-address-error-wide-dark", Scene::addressError, kWide, qv::ThemeMode::dark,
       qv::i18n::AppLocale::en},
      {"add-address-error-narrow-light-ar", Scene::addressError, kNarrow, qv::ThemeMode::light,
       qv::i18n::AppLocale::ar},
      {"add-address-error-wide-dark-ja", Scene::addressError, kWide, qv::ThemeMode::dark,
       qv::i18n::AppLocale::ja},
  };
  // One window, page and model serve all shots, so each round sets locale, theme, size and
  // snapshot again instead of relying on what the previous round left.
  for (const auto& shot : shots) {
    qv::i18n::applyLocale(shot.locale);
    theme->setSettings(shot.mode, std::nullopt);
    window->resize(shot.width, kHeight);
    // The address dialog is shot over the full list; the empty and scanning scenes start from the
    // bare state.
    DevicesSnapshot next =
        shot.scene == Scene::full || shot.scene == Scene::addressError ? full() : base();
    if (shot.scene == Scene::empty) {
      // The mask has one bit per device type, at the position of the enumerator's value. Setting
      // the bit of `thisDevice` hides this computer's own card too, which would otherwise keep the
      // list from being empty.
      next.hideDeviceTypes = 1 << static_cast<int>(qv::DeviceType::thisDevice);
    }
    next.nearby.scanningNow = shot.scene == Scene::scanning;
    core.set(next);
    const bool expand = shot.scene == Scene::full;
    // The model offers only a toggle, so it is called only when the current state differs. Two
    // full shots in a row toggle once, and the scanning shot after them toggles back.
    if (model->property("showHidden").toBool() != expand) {
      QMetaObject::invokeMethod(model, "toggleShowHidden");
    }
    QObject* dialog = nullptr;
    if (shot.scene == Scene::addressError) {
      QMetaObject::invokeMethod(window, "openAddressDialog");
      // The dialog needs time to come up before it can be looked up by object name.
      settle();
      dialog = window->findChild<QObject*>(QStringLiteral("addDeviceByAddressDialog"));
      auto* field = dialog ? dialog->findChild<QObject*>(QStringLiteral("addressField")) : nullptr;
      // Fills the visible field only; the lookup below gets the address as its own argument.
      if (field) field->setProperty("text", QStringLiteral("192.168.1.77:53317"));
      auto* dialogModel = dialog ? dialog->property("pageModel").value<QObject*>() : nullptr;
      if (dialogModel) {
        QMetaObject::invokeMethod(dialogModel, "submitAddress",
                                  Q_ARG(QString, QStringLiteral("192.168.1.77:53317")));
      }
      // Submitting has left a probe waiting in the fake core. Answering it with no device is a
      // failed lookup, which brings up the error line. The queue is then cleared so that `front()`
      // in the next dialog shot is that shot's own probe.
      if (!core.probes.empty()) {
        core.probes.front()(std::nullopt);
        core.probes.clear();
      }
    }
    settle(shot.scene == Scene::full ? 1200 : kSettleMs);
    if (!qv::theme::testing::saveShot(*window, out,
                                      QString::fromLatin1(shot.name) + QStringLiteral(".png")))
      return 1;
    if (dialog) {
      QMetaObject::invokeMethod(dialog, "close");
      settle(300);
      // Deleted, not just closed, so that the search by object name in a later round cannot find
      // this old dialog.
      delete dialog;
    }
  }
  return 0;
}
