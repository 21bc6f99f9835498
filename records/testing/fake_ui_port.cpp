/*
 * Plays the user interface for code under test. A test fills the queues and state from its own
 * thread; the code under test then awaits the dialog and picker methods, which log the call and
 * pop the front answer of their own queue, falling back to a dismissal when it is empty. Window
 * state, navigator presence and the focus error are not queued: they hold until they are set
 * again. One mutex guards every field, and it is held only for short copies or moves, not while a
 * coroutine is suspended.
 */
#include "records/testing/fake_ui_port.hpp"

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <stdexcept>
#include <system_error>

#include "platform/async/one_shot_event.hpp"

namespace qv {

// Takes the mutex itself, and std::mutex is not recursive, so a caller must not already hold the
// lock. The same goes for take().
void FakeUiPort::record(std::string kind, std::string text) {
  std::lock_guard lock(mutex_);
  calls_.push_back({std::move(kind), std::move(text)});
}

// An empty result means the queue had run out. For queues whose elements are themselves optional
// this gives a nested optional, which callers flatten with value_or. The definition can stay in
// this source file because the method is private and its uses are all here.
template <class T>
std::optional<T> FakeUiPort::take(std::deque<T>& queue) {
  std::lock_guard lock(mutex_);
  if (queue.empty()) return std::nullopt;
  // The element has to be moved out before pop_front destroys it.
  T value = std::move(queue.front());
  queue.pop_front();
  return value;
}

void FakeUiPort::queueApproval(ApprovalAnswer answer) {
  std::lock_guard lock(mutex_);
  approvals_.push_back(std::move(answer));
}
void FakeUiPort::queuePairConfirm(std::optional<bool> answer) {
  std::lock_guard lock(mutex_);
  pairConfirms_.push_back(answer);
}
void FakeUiPort::queueYesNo(std::optional<bool> answer) {
  std::lock_guard lock(mutex_);
  yesNos_.push_back(answer);
}
void FakeUiPort::queueUploadConflict(std::optional<bool> answer) {
  std::lock_guard lock(mutex_);
  conflicts_.push_back(answer);
}
void FakeUiPort::queueNameInput(std::optional<std::string> answer) {
  std::lock_guard lock(mutex_);
  names_.push_back(std::move(answer));
}
void FakeUiPort::queuePickedFiles(std::vector<PickedFile> files) {
  std::lock_guard lock(mutex_);
  picks_.push_back(std::move(files));
}
void FakeUiPort::queueSaveLocation(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  saveLocations_.push_back(std::move(path));
}
void FakeUiPort::queueFolder(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  folders_.push_back(std::move(path));
}
std::vector<std::string> FakeUiPort::clipboardFiles() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}
void FakeUiPort::setWindowState(WindowState state) {
  std::lock_guard lock(mutex_);
  window_ = state;
}
void FakeUiPort::setNavigator(NavigatorPresence presence) {
  std::lock_guard lock(mutex_);
  navigator_ = presence;
}
// The text is not consumed by a call: once set, every later showAndFocusWindow throws it.
void FakeUiPort::failShowAndFocus(std::string error) {
  std::lock_guard lock(mutex_);
  showError_ = std::move(error);
}

// Returns a copy, so a test can walk through the result while the app loop keeps adding calls.
std::vector<FakeUiPort::Call> FakeUiPort::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}
std::vector<FavoriteDevice> FakeUiPort::approvalCandidates() const {
  std::lock_guard lock(mutex_);
  return candidates_;
}
int FakeUiPort::countOf(const std::string& kind) const {
  std::lock_guard lock(mutex_);
  int count = 0;
  for (const auto& call : calls_) count += call.kind == kind ? 1 : 0;
  return count;
}
int FakeUiPort::approvalsClosedByCaller() const {
  std::lock_guard lock(mutex_);
  return closedByCaller_;
}

asio::awaitable<void> FakeUiPort::showAndFocusWindow() {
  // Recorded before the possible throw, so countOf also counts the attempts that fail.
  record("showAndFocusWindow");
  std::optional<std::string> error;
  {
    std::lock_guard lock(mutex_);
    error = showError_;
  }
  if (error) throw std::runtime_error(*error);
  co_return;
}

asio::awaitable<WindowState> FakeUiPort::windowState() {
  record("windowState");
  WindowState state;
  {
    std::lock_guard lock(mutex_);
    state = window_;
  }
  co_return state;
}

asio::awaitable<NavigatorPresence> FakeUiPort::rootNavigator() {
  NavigatorPresence presence;
  {
    std::lock_guard lock(mutex_);
    presence = navigator_;
  }
  co_return presence;
}

namespace {
// Waits until the awaiting coroutine is cancelled.
asio::awaitable<void> waitForCancellation() {
  // The event is local and nothing here sets it, so the wait is left by the exception that
  // cancellation raises. Swallowing that exception lets the awaiting dialog carry on and still
  // return an answer.
  OneShotEvent never(co_await asio::this_coro::executor);
  try {
    co_await never.wait();
  } catch (const boost::system::system_error&) {
    // The cancellation is what was waited for.
  }
}
}  // namespace

asio::awaitable<PairingApproval> FakeUiPort::showPairingApprovalDialog(FavoriteDevice candidate) {
  record("showPairingApprovalDialog", candidate.fingerprint);
  {
    // The candidate is stored before an answer is chosen, so a test can already see it while the
    // page is held open.
    std::lock_guard lock(mutex_);
    candidates_.push_back(candidate);
  }
  auto answer = take(approvals_);
  // Stands when nothing is queued and also for HoldOpen: a decline carrying the candidate
  // unchanged.
  PairingApproval result{PairingApproval::Choice::decline, candidate, false};
  if (answer && std::holds_alternative<PairingApproval>(*answer)) {
    result = std::get<PairingApproval>(*answer);
  } else if (answer && std::holds_alternative<Respond>(*answer)) {
    // The callback runs after take() has released the mutex, so it may call back into this object
    // without deadlock.
    result = std::get<Respond>(*answer)(candidate);
  } else if (answer && std::holds_alternative<AcceptAsShown>(*answer)) {
    result.choice = PairingApproval::Choice::accept;
  } else if (answer) {
    // Held open: the product closes the page when its caller stops waiting.
    co_await waitForCancellation();
    // Locked only after the wait has ended; holding the mutex across the suspension would block
    // the test thread and every other call. HoldOpen and AcceptWhenClosed both reach this point
    // and are both counted, but only the latter turns the decline into an accept.
    std::lock_guard lock(mutex_);
    ++closedByCaller_;
    if (std::holds_alternative<AcceptWhenClosed>(*answer)) {
      result.choice = PairingApproval::Choice::accept;
    }
  }
  co_return result;
}

asio::awaitable<std::optional<bool>> FakeUiPort::showPairConfirmDialog(Device device) {
  record("showPairConfirmDialog", device.alias);
  // A queued nullopt and an empty queue give the caller the same result, a dismissed dialog.
  co_return take(pairConfirms_).value_or(std::nullopt);
}

asio::awaitable<void> FakeUiPort::showErrorSnackBar(std::string text) {
  record("showErrorSnackBar", std::move(text));
  co_return;
}
asio::awaitable<void> FakeUiPort::showInfoSnackBar(std::string text) {
  record("showInfoSnackBar", std::move(text));
  co_return;
}

asio::awaitable<std::optional<bool>> FakeUiPort::showYesNoDialog(
    std::string title, std::optional<std::string> /*message*/) {
  record("showYesNoDialog", std::move(title));
  co_return take(yesNos_).value_or(std::nullopt);
}

asio::awaitable<std::optional<bool>> FakeUiPort::showUploadConflictDialog(std::string names) {
  record("showUploadConflictDialog", std::move(names));
  co_return take(conflicts_).value_or(std::nullopt);
}

asio::awaitable<std::optional<std::string>> FakeUiPort::showNameInputDialog(
    std::string title, std::string /*initialText*/, std::string /*label*/,
    bool /*selectBeforeExtension*/) {
  record("showNameInputDialog", std::move(title));
  co_return take(names_).value_or(std::nullopt);
}

asio::awaitable<std::vector<PickedFile>> FakeUiPort::pickLocalFilesForUpload() {
  record("pickLocalFilesForUpload");
  // With nothing queued the picker returns an empty list, the same as a queued empty pick.
  co_return take(picks_).value_or(std::vector<PickedFile>{});
}

asio::awaitable<std::optional<std::string>> FakeUiPort::askSaveLocation(std::string suggestedName) {
  record("askSaveLocation", std::move(suggestedName));
  co_return take(saveLocations_).value_or(std::nullopt);
}

asio::awaitable<std::optional<std::string>> FakeUiPort::pickFolder(std::string acceptLabel) {
  record("pickFolder", std::move(acceptLabel));
  co_return take(folders_).value_or(std::nullopt);
}

asio::awaitable<void> FakeUiPort::copyFilesToClipboard(std::vector<std::string> paths) {
  std::string joined;
  // Joins the paths with line breaks and no trailing one: "a" and "b" are recorded as "a\nb".
  for (const auto& path : paths) joined += (joined.empty() ? "" : "\n") + path;
  record("copyFilesToClipboard", std::move(joined));
  // Taken only after record() has returned, because record() locks the same mutex. The joined text
  // must also be built before paths is moved away.
  std::lock_guard lock(mutex_);
  clipboard_ = std::move(paths);
  co_return;
}

}  // namespace qv
