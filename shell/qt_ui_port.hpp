#pragma once
// The product's UiPort: each call runs on the GUI thread through the bridge and resumes the
// core on the app loop. The window calls act on the main window; snack bars and the shared
// dialogs go to the screens through the application context (a dialog whose caller stops
// waiting closes): among them the approval page of a pairing request ("pairingApproval")
// and the pairing question (a "message" sheet). The save dialog is the platform's.

#include <QPointer>
#include <QQuickWindow>
#include <QVariantMap>
#include <functional>

#include "records/ui_port.hpp"
#include "shell/qt_bridge.hpp"

namespace qv::shell {

class AppContext;

// The "message" sheet that asks whether to send a pairing request to `device`: the question
// naming its announced name, what pairing allows, and the send button (not the error look).
QVariantMap pairingConfirmation(const Device& device);

class QtUiPort : public UiPort {
 public:
  // The main window, as the program holds it now (null while it was given back in the tray);
  // `make` asks for it to be made when there is none. Called on the GUI thread only.
  using WindowAccess = std::function<QQuickWindow*(bool make)>;
  // `window` and `context` live on the GUI thread; they are only touched there.
  QtUiPort(QtBridge& bridge, WindowAccess window, QPointer<AppContext> context);

  asio::awaitable<void> showAndFocusWindow() override;
  asio::awaitable<WindowState> windowState() override;
  asio::awaitable<NavigatorPresence> rootNavigator() override;
  asio::awaitable<PairingApproval> showPairingApprovalDialog(FavoriteDevice candidate) override;
  asio::awaitable<std::optional<bool>> showPairConfirmDialog(Device device) override;
  asio::awaitable<void> showErrorSnackBar(std::string text) override;
  asio::awaitable<void> showInfoSnackBar(std::string text) override;
  asio::awaitable<std::optional<bool>> showYesNoDialog(std::string title,
                                                       std::optional<std::string> message) override;
  asio::awaitable<std::optional<bool>> showUploadConflictDialog(std::string names) override;
  asio::awaitable<std::optional<std::string>> showNameInputDialog(
      std::string title, std::string initialText, std::string label,
      bool selectBeforeExtension) override;
  asio::awaitable<std::vector<PickedFile>> pickLocalFilesForUpload() override;
  // The platform's save dialog, opened without blocking the GUI thread; a closed or
  // cancelled dialog answers none.
  asio::awaitable<std::optional<std::string>> askSaveLocation(std::string suggestedName) override;
  asio::awaitable<std::optional<std::string>> pickFolder(std::string acceptLabel) override;
  // text/uri-list, x-special/gnome-copied-files (a copy) and the paths as plain text.
  asio::awaitable<void> copyFilesToClipboard(std::vector<std::string> paths) override;

 private:
  asio::awaitable<void> snack(std::string text, bool error);
  // Opens a dialog of the screens and answers its result (undefined when dismissed).
  asio::awaitable<QVariant> dialog(QString kind, QVariantMap parameters);

  QtBridge& bridge_;
  WindowAccess window_;
  QPointer<AppContext> context_;
};

}  // namespace qv::shell
