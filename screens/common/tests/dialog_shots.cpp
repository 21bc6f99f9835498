// Screenshots of the shared dialogs and snack bars (the yes/no question, the message sheet
// plain and as an error, the name field, the upload conflict for one file and for several,
// the busy layer, a field's information tooltip, and the three snack bars), narrow and wide,
// light and dark, in English and Arabic. Run under Xvfb; writes PNG files into the folder
// given as the first argument.

#include "screens/common/tests/support/shot_program.hpp"
#include "shell/qml_modules.hpp"

namespace {

constexpr int kSettleMs = 900;
constexpr int kNarrow = 420;
constexpr int kWide = 900;
constexpr int kHeight = 640;

// Each scene is the body of a window under a heading and the snack bar; a snack bar scene
// shows one as it completes.
const qv::theme::testing::ShotScene kScenes[] = {
    {"confirm",
     R"(ConfirmDialog { objectName: "shown"; title: "Remove Studio PC?"
        message: "It can browse this computer's shared folders again only after pairing." })",
     "shown"},
    {"message",
     R"(MessageDialog { objectName: "shown"; heading: "Pair with Studio PC?"
        subtitle: "Paired devices can browse each other's shared folders."
        buttonLabel: "Send pairing request" })",
     "shown"},
    {"message-error",
     R"(MessageDialog { objectName: "shown"; heading: "Restart the server?"; isError: true
        subtitle: "Transfers in progress will stop."; buttonLabel: "Restart" })",
     "shown"},
    {"name-input",
     R"(NameInputDialog { objectName: "shown"; title: "Rename"
        initialText: "holiday photos.zip"; selectBaseName: true })",
     "shown"},
    {"upload-conflict-one", R"(UploadConflictDialog { objectName: "shown"; names: "report.pdf" })",
     "shown"},
    {"upload-conflict-many",
     R"(UploadConflictDialog { objectName: "shown"
        names: "report.pdf\nholiday photos.zip\na file with a very long name that wraps.txt" })",
     "shown"},
    {"busy-overlay", R"(BusyOverlay { objectName: "shown" })", "shown"},
    {"info-tooltip",
     R"(Row { x: 40; y: 90; spacing: 8
        TextField { placeholderText: "41288"; width: 220 }
        InfoTooltip { objectName: "tip"; pinned: true
          tip: "Incoming requests arrive on this TCP port. Use the same port on every computer." }
      })",
     nullptr},
    {"snack-info", R"(Component.onCompleted: App.snacks.showMessage("History cleared"))", nullptr},
    {"snack-error",
     R"(Component.onCompleted: App.snacks.showError("The server could not start because its port is already in use."))",
     nullptr},
    {"snack-icon",
     R"(Component.onCompleted: App.snacks.showIconSnack("Copied to the clipboard", Icons.copy, Theme.onPrimary, Theme.primary))",
     nullptr},
};

const qv::theme::testing::ShotLook kLooks[] = {
    {"en-light", qv::ThemeMode::light, qv::i18n::AppLocale::en},
    {"en-dark", qv::ThemeMode::dark, qv::i18n::AppLocale::en},
    {"ar-dark", qv::ThemeMode::dark, qv::i18n::AppLocale::ar},
};

}  // namespace

int main(int argc, char** argv) {
  qv::screens::testing::ShotProgram program(argc, argv);
  if (!program.folder) return 2;
  auto& context = program.context;
  const qv::theme::testing::ShotRun run{
      .prefix = "common",
      .imports = {},
      .prelude =
          "Label { x: 24; y: 24; text: \"Shared folders\"; font: Theme.headlineSmall }\n"
          "AppSnackBar {}\n",
      .narrow = kNarrow,
      .wide = kWide,
      .height = kHeight,
      .settleMs = kSettleMs,
      .beforeEach = [&context] { context.snacks()->close(); }};
  const bool shot = qv::theme::testing::shootScenes(*program.folder, kLooks, kScenes, run);
  context.snacks()->close();
  return shot ? 0 : 1;
}
