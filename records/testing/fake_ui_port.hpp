#pragma once
// A scripted UiPort for tests: answers are queued per kind of call and taken in order;
// when a queue is empty the call gets its default (the dismissal answer for dialogs).
// Everything asked is recorded. Answers and records may be touched from the test thread
// while the app loop runs.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "records/ui_port.hpp"

namespace qv {

class FakeUiPort : public UiPort {
 public:
  // An approval page that stays open until its caller cancels the wait.
  struct HoldOpen {};
  // Held open like HoldOpen, but answers accept once its caller stops waiting: the user's
  // accept crossed the closing of the page.
  struct AcceptWhenClosed {};
  // Accept the candidate as it was shown.
  struct AcceptAsShown {};
  // Answers from the candidate (an edit, say).
  using Respond = std::function<PairingApproval(const FavoriteDevice& candidate)>;
  using ApprovalAnswer =
      std::variant<PairingApproval, HoldOpen, AcceptAsShown, Respond, AcceptWhenClosed>;

  struct Call {
    std::string kind;  // the UiPort method name
    std::string text;  // its main argument, when it has one
  };

  // Script.
  void queueApproval(ApprovalAnswer answer);
  void queuePairConfirm(std::optional<bool> answer);
  void queueYesNo(std::optional<bool> answer);
  void queueUploadConflict(std::optional<bool> answer);
  void queueNameInput(std::optional<std::string> answer);
  void queuePickedFiles(std::vector<PickedFile> files);
  // A chosen path, or none for a cancelled save dialog.
  void queueSaveLocation(std::optional<std::string> path);
  // A chosen folder, or none for a cancelled folder picker.
  void queueFolder(std::optional<std::string> path);
  void setWindowState(WindowState state);
  void setNavigator(NavigatorPresence presence);
  // The next showAndFocusWindow calls fail with this text.
  void failShowAndFocus(std::string error);

  // Records.
  std::vector<Call> calls() const;
  std::vector<FavoriteDevice> approvalCandidates() const;
  int countOf(const std::string& kind) const;
  int approvalsClosedByCaller() const;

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
  asio::awaitable<std::optional<std::string>> askSaveLocation(std::string suggestedName) override;
  asio::awaitable<std::optional<std::string>> pickFolder(std::string acceptLabel) override;
  asio::awaitable<void> copyFilesToClipboard(std::vector<std::string> paths) override;
  // The last file list put on the clipboard.
  std::vector<std::string> clipboardFiles() const;

 private:
  void record(std::string kind, std::string text = {});
  template <class T>
  std::optional<T> take(std::deque<T>& queue);

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::vector<FavoriteDevice> candidates_;
  int closedByCaller_ = 0;
  std::deque<ApprovalAnswer> approvals_;
  std::deque<std::optional<bool>> pairConfirms_;
  std::deque<std::optional<bool>> yesNos_;
  std::deque<std::optional<bool>> conflicts_;
  std::deque<std::optional<std::string>> names_;
  std::deque<std::vector<PickedFile>> picks_;
  std::deque<std::optional<std::string>> saveLocations_;
  std::deque<std::optional<std::string>> folders_;
  std::vector<std::string> clipboard_;
  WindowState window_{false, true, true};
  NavigatorPresence navigator_ = NavigatorPresence::shown;
  std::optional<std::string> showError_;
};

}  // namespace qv
