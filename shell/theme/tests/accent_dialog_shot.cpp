// Screenshots of the accent colour dialog, light and dark, in both picker modes. Run under
// Xvfb; writes PNG files into the folder given as the first argument.

#include <QtQml/qqmlextensionplugin.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <cstdio>

#include "shell/theme/accent_color_dialog_model.hpp"
#include "shell/theme/tests/support/screenshots.hpp"
#include "shell/theme/theme.hpp"
#include "translations/locale_state.hpp"

// Pulls in the statically linked QML plugin, which no C++ symbol here refers to; without it the
// module could not be found at run time.
Q_IMPORT_QML_PLUGIN(Quorvane_ThemePlugin)

namespace {

// Long enough for the dialog's transitions to end before a grab; a shorter wait could catch a
// half-faded frame.
constexpr int kSettleMs = 400;

void settle(int ms = kSettleMs) {
  qv::theme::testing::settle(ms);
}

}  // namespace

// Exits with 2 when no folder is named, 1 when the scene does not load or a shot cannot be saved,
// and 0 once the whole table is written.
int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const auto folder = qv::theme::testing::screenshotFolder(argc, argv);
  if (!folder) return 2;
  const QDir& out = *folder;
  qv::i18n::applyLocale(qv::i18n::AppLocale::en);
  // The Controls style has to be chosen before the engine loads any QML that imports Controls;
  // later calls have no effect.
  QQuickStyle::setStyle(QStringLiteral("Material"));

  auto* theme = qv::theme::Theme::instance();
  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  engine.load(QUrl::fromLocalFile(QStringLiteral(QV_SCENE_DIR "/AccentDialogScene.qml")));
  if (engine.rootObjects().isEmpty()) return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
  auto* dialog = window->property("dialog").value<QObject*>();
  auto* model = dialog->property("model").value<qv::theme::AccentColorDialogModel*>();
  // Opened once and left open: all shots reuse this window, dialog and model, and only their state
  // changes between grabs.
  QMetaObject::invokeMethod(dialog, "open");
  settle();  // the opening transition

  const struct {
    const char* name;
    qv::ThemeMode mode;
    // Empty means no accent is chosen, so the theme falls back to another seed colour.
    std::optional<qv::Color> accent;
    qv::theme::AccentColorDialogModel::Mode picker;
    qv::i18n::AppLocale locale = qv::i18n::AppLocale::en;
  } shots[] = {
      {"accent-dialog-light-swatches", qv::ThemeMode::light, qv::Color{0xFFE91E63},
       qv::theme::AccentColorDialogModel::Mode::Swatches},
      {"accent-dialog-dark-swatches", qv::ThemeMode::dark, qv::Color{0xFF009688},
       qv::theme::AccentColorDialogModel::Mode::Swatches},
      {"accent-dialog-light-wheel", qv::ThemeMode::light, qv::Color{0xFF4E62C4},
       qv::theme::AccentColorDialogModel::Mode::Wheel},
      {"accent-dialog-dark-wheel", qv::ThemeMode::dark, std::nullopt,
       qv::theme::AccentColorDialogModel::Mode::Wheel},
      // The interface fonts of two scripts that need their own families.
      {"accent-dialog-light-wheel-ja", qv::ThemeMode::light, std::nullopt,
       qv::theme::AccentColorDialogModel::Mode::Wheel, qv::i18n::AppLocale::ja},
      {"accent-dialog-dark-swatches-ar", qv::ThemeMode::dark, qv::Color{0xFFFF9800},
       qv::theme::AccentColorDialogModel::Mode::Swatches, qv::i18n::AppLocale::ar},
  };
  // Each pass sets language, mirroring, theme and picker anew, because whatever a row left out
  // would carry over from the shot before it.
  for (const auto& shot : shots) {
    qv::i18n::applyLocale(shot.locale);
    // Assigned for every row, so a left-to-right row would also undo the mirroring of an Arabic
    // one.
    window->setProperty("rightToLeft", shot.locale == qv::i18n::AppLocale::ar);
    theme->setSettings(shot.mode, shot.accent);
    model->start();
    model->setMode(shot.picker);
    // The bindings and animations set off above need the event loop to run before the window shows
    // the new state.
    settle();
    if (!qv::theme::testing::saveShot(*window, out,
                                      QString::fromLatin1(shot.name) + QStringLiteral(".png")))
      return 1;
  }
  return 0;
}
