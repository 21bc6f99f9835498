#pragma once
// The core's one way to reach the screens. Every call returns an awaitable that the GUI
// thread completes; the product implementation posts to the GUI thread and resumes the
// caller on the app loop. Cancelling a call that shows a dialog closes that dialog, and
// the call then completes with the dialog's dismissal answer (or operation_aborted).

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/state/provider_container.hpp"
#include "records/device.hpp"
#include "records/favorite_device.hpp"

namespace qv {

namespace asio = boost::asio;

// The three questions that decide whether the main window must be brought forward.
struct WindowState {
  bool minimised = false;
  bool visible = false;
  bool focused = false;
  bool operator==(const WindowState&) const = default;
};

// The application's root navigator: not built yet, shown, or built and no longer shown.
enum class NavigatorPresence { none, shown, gone };

// How the host's pairing approval page ended. On accept, `device` is the candidate as the
// user left it (possibly changed through the page's edit dialog).
struct PairingApproval {
  enum class Choice { accept, decline };
  Choice choice = Choice::decline;
  FavoriteDevice device;
  bool edited = false;
};

// One file chosen in the platform's file-open dialog.
struct PickedFile {
  std::string path;  // empty when the platform gives no path
  std::string name;
  std::int64_t size = 0;
  std::optional<std::string> mimeType;
};

class UiPort {
 public:
  virtual ~UiPort() = default;

  // Restores, shows and focuses the main window; a window-manager failure is raised.
  virtual asio::awaitable<void> showAndFocusWindow() = 0;
  virtual asio::awaitable<WindowState> windowState() = 0;
  virtual asio::awaitable<NavigatorPresence> rootNavigator() = 0;

  // The host's approval page for an incoming pairing request (300 ms transition).
  virtual asio::awaitable<PairingApproval> showPairingApprovalDialog(FavoriteDevice candidate) = 0;
  // Whether to send a pairing request to `device`: true, false, or none when dismissed.
  virtual asio::awaitable<std::optional<bool>> showPairConfirmDialog(Device device) = 0;

  // Snack bars at the bottom of the page: error 10 s, info 4 s. Skipped when the navigator
  // is gone.
  virtual asio::awaitable<void> showErrorSnackBar(std::string text) = 0;
  virtual asio::awaitable<void> showInfoSnackBar(std::string text) = 0;

  virtual asio::awaitable<std::optional<bool>> showYesNoDialog(
      std::string title, std::optional<std::string> message) = 0;
  // `names` joined by "\n"; true = replace, false = keep both, none = closed.
  virtual asio::awaitable<std::optional<bool>> showUploadConflictDialog(std::string names) = 0;
  virtual asio::awaitable<std::optional<std::string>> showNameInputDialog(
      std::string title, std::string initialText, std::string label,
      bool selectBeforeExtension) = 0;
  // Several files, no type filter; empty when the user cancels.
  virtual asio::awaitable<std::vector<PickedFile>> pickLocalFilesForUpload() = 0;
  // The platform's save dialog offering `suggestedName`: the chosen path, or none when
  // cancelled.
  virtual asio::awaitable<std::optional<std::string>> askSaveLocation(
      std::string suggestedName) = 0;
  // The platform's folder picker with its accept button reading `acceptLabel`: the chosen
  // folder, or none when cancelled.
  virtual asio::awaitable<std::optional<std::string>> pickFolder(std::string acceptLabel) = 0;
  // Puts the files on the clipboard as a copied file list, for pasting in a file manager.
  virtual asio::awaitable<void> copyFilesToClipboard(std::vector<std::string> paths) = 0;
};

inline const Provider<UiPort> uiPortProvider{
    "uiPortProvider", Provider<UiPort>::mustOverride("uiPortProvider not initialized")};

}  // namespace qv
