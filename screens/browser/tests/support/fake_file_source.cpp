/*
 * Plays the file source for browser tests in two ways. Root and folder requests join one shared
 * list and suspend on a timer that never expires by itself; the test picks a request by its index
 * and releases it with a reply or an error, unless its token cancels it first. Change calls are
 * logged and answered at once, some of them through hooks the test sets. The test reaches this
 * state through onLoop, which blocks until the loop has run the step, so calling it from the loop
 * itself would wait forever.
 */
#include "screens/browser/tests/support/fake_file_source.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <stdexcept>

#include "client/peer_api_error.hpp"

namespace qv::screens::testing {
namespace {

// The optional stays empty, so awaiting this throws. The co_return makes it a coroutine: the error
// comes out at the await, not at the call, and T needs no default constructor.
template <class T>
asio::awaitable<T> notUsed() {
  std::optional<T> none;
  if (!none) throw std::logic_error("not used by the browser");
  co_return std::move(*none);
}

}  // namespace

std::size_t FakeFileSource::requestCount() {
  return onLoop([this] { return requests_.size(); });
}

// Roots and folder requests share one numbering in order of arrival, and entries are not removed,
// so an index stays valid. Root "r1" with path "docs" reads "r1/docs". `i` must be below
// requestCount().
std::string FakeFileSource::describe(std::size_t i) {
  return onLoop([this, i] {
    const auto& r = *requests_.at(i);
    return r.roots ? std::string("roots") : r.rootId + "/" + r.path;
  });
}

bool FakeFileSource::tokenCancelled(std::size_t i) {
  return onLoop([this, i] {
    const auto& token = requests_.at(i)->token;
    // A request without a token, such as one for the roots, counts as not cancelled.
    return token && token->isCancelled();
  });
}

// Common end of the answering calls. The references captured here and by the callers stay valid
// because onLoop returns only after the lambda has run.
void FakeFileSource::release(std::size_t i, std::function<void(PendingRequest&)> fill) {
  onLoop([&] {
    auto& r = *requests_.at(i);
    fill(r);
    // Set along with the reply before the waiting coroutine resumes: cancelling the gate looks the
    // same to it as a cancelled token, and this flag tells the two apart.
    r.answered = true;
    r.gate.cancel();
  });
}

void FakeFileSource::answer(std::size_t i, FileListDto listing) {
  release(i, [&](PendingRequest& r) { r.reply = std::move(listing); });
}

void FakeFileSource::answerRoots(std::size_t i, RootListing listing) {
  release(i, [&](PendingRequest& r) { r.reply = std::move(listing); });
}

// `error` must not be null: wait() would take the request as answered well, and reading the empty
// reply would then throw std::bad_variant_access.
void FakeFileSource::fail(std::size_t i, std::exception_ptr error) {
  release(i, [&](PendingRequest& r) { r.error = error; });
}

// Read when a request starts to wait, so it has no effect on requests already pending.
void FakeFileSource::setHonourCancel(bool on) {
  onLoop([&] { honourCancel_ = on; });
}

void FakeFileSource::setInstantListing(std::optional<FileListDto> listing) {
  onLoop([&] { instant_ = std::move(listing); });
}

asio::awaitable<void> FakeFileSource::wait(const PendingPtr& pending) {
  // The timer serves as an event: at the largest time point, only a cancel ends the wait.
  pending->gate.expires_at(asio::steady_timer::time_point::max());
  asio::cancellation_slot slot;
  // Otherwise the slot stays unconnected and cancelling the token cannot wake the wait.
  if (honourCancel_ && pending->token) slot = pending->token->slot();
  // as_tuple hands back the cancel's error code as a value; without it each release would throw
  // here.
  co_await pending->gate.async_wait(
      asio::bind_cancellation_slot(slot, asio::as_tuple(asio::use_awaitable)));
  // The wait is over: a later cancel of the token must not reach its timer, which may be gone
  // by then.
  if (slot.is_connected()) slot.clear();
  pending->finished = true;
  // If the answer and the cancel both come before the coroutine resumes, the answer wins.
  if (!pending->answered) throw PeerApiError("canceled", kCanceledReason);
  if (pending->error) std::rethrow_exception(pending->error);
}

asio::awaitable<RootListing> FakeFileSource::loadRoots() {
  auto pending = std::make_shared<PendingRequest>(loop_);
  pending->roots = true;
  // Nothing suspends between this and the timer wait, so a test that sees the request on the loop
  // finds it already waiting. An earlier release would cancel a timer nobody waits on and be lost.
  requests_.push_back(pending);
  co_await wait(pending);
  // The reply must be of the kind asked for: a request released with answer() instead of
  // answerRoots() throws std::bad_variant_access here.
  co_return std::get<RootListing>(pending->reply);
}

asio::awaitable<FileListDto> FakeFileSource::listFolder(std::string rootId, std::string path,
                                                        CancelTokenPtr cancel) {
  // Copied, so the same listing serves each later call until it is replaced or reset. These calls
  // leave no request behind and do not raise requestCount().
  if (instant_) co_return *instant_;
  auto pending = std::make_shared<PendingRequest>(loop_);
  pending->rootId = std::move(rootId);
  pending->path = std::move(path);
  pending->token = std::move(cancel);
  requests_.push_back(pending);
  co_await wait(pending);
  co_return std::get<FileListDto>(pending->reply);
}

asio::awaitable<FileContentStream> FakeFileSource::openContent(FileRootDto, FileEntryDto,
                                                               CancelTokenPtr) {
  return notUsed<FileContentStream>();
}
void FakeFileSource::setOnDelete(DeleteHook hook) {
  onLoop([&] { onDelete_ = std::move(hook); });
}
void FakeFileSource::setOnRename(EntryHook hook) {
  onLoop([&] { onRename_ = std::move(hook); });
}
void FakeFileSource::setOnMakeFolder(EntryHook hook) {
  onLoop([&] { onMakeFolder_ = std::move(hook); });
}
// Returns a copy made on the loop, so the test can read it while the loop goes on logging.
std::vector<ChangeCall> FakeFileSource::changes() {
  return onLoop([&] { return changes_; });
}

asio::awaitable<FileEntryDto> FakeFileSource::makeFolder(FileRootDto, std::string parent,
                                                         std::string name) {
  ChangeCall call{"makeFolder", std::move(parent), std::nullopt, std::nullopt, std::move(name)};
  // Logged before the outcome is known, so a change that fails or whose hook throws still shows in
  // changes(). Like the other change calls, it is logged when awaited, not when called.
  changes_.push_back(call);
  if (!onMakeFolder_) throw std::runtime_error("makeFolder failed");
  co_return onMakeFolder_(call);
}
asio::awaitable<FileEntryDto> FakeFileSource::renameItem(FileRootDto, FileEntryDto entry,
                                                         std::string name) {
  ChangeCall call{"rename", entry.relativePath, std::nullopt, std::nullopt, std::move(name)};
  changes_.push_back(call);
  if (!onRename_) throw std::runtime_error("rename failed");
  co_return onRename_(call);
}
asio::awaitable<DeleteEntryResponseDto> FakeFileSource::deleteItem(
    FileRootDto, FileEntryDto entry, std::optional<std::string> token) {
  // Both delete calls log the same op; `token` here and `agreed` in deleteAsAgreed tell them
  // apart.
  ChangeCall call{"delete", entry.relativePath, std::move(token), std::nullopt, {}};
  changes_.push_back(call);
  if (onDelete_) co_return onDelete_(call);
  co_return DeleteEntryResponseDto{entry.relativePath, "permanent"};
}
asio::awaitable<DeleteEntryResponseDto> FakeFileSource::deleteAsAgreed(FileRootDto,
                                                                       FileEntryDto entry,
                                                                       DeleteMode agreed) {
  ChangeCall call{"delete", entry.relativePath, std::nullopt, agreed, {}};
  changes_.push_back(call);
  if (onDelete_) co_return onDelete_(call);
  // Without a hook the reply repeats the agreed mode, as if the delete went exactly as the user
  // accepted.
  co_return DeleteEntryResponseDto{entry.relativePath, std::string(valueName(agreed))};
}
asio::awaitable<void> FakeFileSource::openItem(FileRootDto, FileEntryDto entry) {
  changes_.push_back(ChangeCall{"open", entry.relativePath, std::nullopt, std::nullopt, {}});
  co_return;
}
asio::awaitable<PrepareUploadResponseDto> FakeFileSource::prepareUpload(
    FileRootDto, std::string, std::vector<UploadFileMetadataDto>,
    std::map<std::string, std::string>, std::optional<std::string>) {
  return notUsed<PrepareUploadResponseDto>();
}
asio::awaitable<FileEntryDto> FakeFileSource::uploadContent(CancelTokenPtr, std::string,
                                                            std::string, SendProgressCallback,
                                                            std::string, std::int64_t, ByteProducer,
                                                            std::string) {
  return notUsed<FileEntryDto>();
}
asio::awaitable<void> FakeFileSource::cancelUpload(std::string) {
  // Awaits a bool because std::optional<void>, which notUsed<void> would need, does not exist.
  co_await notUsed<bool>();
}
asio::awaitable<void> FakeFileSource::recordDownload(FileRootDto, FileEntryDto) {
  co_await notUsed<bool>();
}
asio::awaitable<void> FakeFileSource::recordSave(FileRootDto, FileEntryDto entry,
                                                 std::string path) {
  changes_.push_back(
      ChangeCall{"recordSave", entry.relativePath, std::nullopt, std::nullopt, std::move(path)});
  co_return;
}

}  // namespace qv::screens::testing
