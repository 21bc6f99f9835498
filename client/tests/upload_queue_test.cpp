/*
 * Runs an upload queue against an in-memory destination and a scripted UI, then checks item
 * statuses, the calls the destination saw, releases of the sources and the keep-awake count. The
 * tests share one pattern: build a queue from the fixture's current fakes, start it with spawn or
 * runTask, wait with until for a state, flip a flag on the destination, and wait again. Everything
 * runs on one io_context that moves only while a test drives it, so flags set between two waits
 * take effect together and need no locks. Answers for dialogs must be queued on the UI before the
 * step that asks for them.
 */
#include "client/upload_queue.hpp"

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <deque>
#include <set>

#include "client/download_cache.hpp"
#include "client/download_sessions.hpp"
#include "client/peer_api_error.hpp"
#include "client/tests/support/client_test_support.hpp"
#include "client/tests/transfer_test_fakes.hpp"
#include "host/file_operation_error.hpp"
#include "platform/async/spawn.hpp"
#include "records/testing/fake_ui_port.hpp"
#include "translations/texts.hpp"

namespace qv {
namespace {

// An in-memory source whose bytes can be read again and whose releases are counted.
UploadSourcePtr memorySource(const std::string& name, std::string bytes, int* releases = nullptr,
                             std::optional<std::int64_t> size = std::nullopt) {
  // The bytes sit behind a shared pointer because the open function and every reader it makes keep
  // using them after this function has returned.
  auto data = std::make_shared<std::string>(std::move(bytes));
  // A given size is reported in place of the real length, so a test can claim a file of 3,000 MB
  // while holding no bytes at all.
  const auto length = size ? *size : static_cast<std::int64_t>(data->size());
  return std::make_shared<UploadSource>(
      name, length, std::nullopt, std::nullopt, std::nullopt,
      [data] {
        // The offset belongs to one reader, not to the source: a second openRead starts again at
        // byte 0. Retries and the copy made after an upload depend on this.
        auto offset = std::make_shared<std::size_t>(0);
        return ByteReader(
            [data, offset](std::span<unsigned char> into) -> asio::awaitable<std::size_t> {
              // At the end of the data this gives 0, which callers take as the end of the stream.
              // With 12 bytes and a buffer of 3, the reads return 3, 3, 3, 3 and then 0.
              const auto n = std::min(into.size(), data->size() - *offset);
              std::copy_n(data->data() + *offset, n, into.data());
              *offset += n;
              co_return n;
            });
      },
      [releases] {
        // The counter is a plain pointer into the test's own variables, so it has to outlive the
        // source. Null means that the test does not count releases.
        if (releases) ++*releases;
      });
}

// Waits on the executor of the calling coroutine, so a fake that polls a flag with it leaves the
// io_context free to run the other transfers and the test's own steps.
asio::awaitable<void> pause(std::chrono::milliseconds time) {
  asio::steady_timer timer(co_await asio::this_coro::executor, time);
  co_await timer.async_wait(asio::use_awaitable);
}

// The status is set after construction. Errors built without this helper keep the default status,
// which is how the fake separates a reply with an HTTP status from one without.
PeerApiError withStatus(int status, std::string code, std::string message) {
  PeerApiError error(std::move(code), std::move(message));
  error.status = status;
  return error;
}

// What the peer client reports when the connection ends before any reply.
PeerApiError connectionCut() {
  return PeerApiError("network-error", "The connection was closed by the server");
}

// Stands in for the receiving side. Its flags are read while calls are in progress, so a test can
// start transfers, hold them, and then decide how they end. What the queue asked for is recorded
// before an error is thrown, so refused calls can be checked too.
class FakeDestination : public UploadDestination {
 public:
  // One record per prepareUpload call, refused ones and calls without files included. An empty
  // sessionId means that the queue asked for a new session.
  struct PrepareCall {
    std::vector<std::string> ids;
    std::map<std::string, std::string> policies;
    std::optional<std::string> sessionId;
  };
  std::vector<PrepareCall> prepares;
  std::deque<PeerApiError> prepareErrors;  // thrown by the next prepares, in order
  std::exception_ptr prepareFailure;       // thrown by every prepare with files
  std::map<std::string, std::exception_ptr> contentFailures;  // by name
  std::set<std::string> forgetSessions;  // joined sessions answered "session-invalid"
  // Read after the call is recorded, so a test can wait for prepares to grow and know that the
  // queue is now stuck inside that prepare.
  bool holdPrepare = false;
  // Holds a transfer after its last byte was read but before the reply. A held file has therefore
  // sent all its bytes and is still unfinished.
  bool holdUploads = false;
  bool receiverCancels = false;  // held uploads end with the receiver's "canceled"
  bool receiverCuts = false;     // ... or, for those already sending, with a cut connection
  std::set<std::string> failNames;
  std::set<std::string> cutNames;             // their connection is cut, no reply arrives
  std::set<std::string> interruptNames;       // answered "canceled" for that file alone
  std::map<std::string, std::string> stored;  // by file id: the bytes that arrived
  std::vector<std::string> canceledSessions;
  std::vector<std::optional<std::string>> deleteTokens;
  std::deque<PeerApiError> deleteErrors;
  std::deque<std::exception_ptr> changeFailures;  // thrown by the next deletes and renames
  std::vector<std::vector<std::uint64_t>> progress;
  int active = 0;
  // The highest number of transfers seen at once, which shows the worker limit even after they
  // have all ended.
  int maxActive = 0;
  // Counts transfers that were started, whatever their outcome, so a file that was canceled before
  // its turn is missing from it.
  int uploads = 0;
  int sessions = 0;
  std::map<std::string, std::string> names;  // file id -> name

  // The order of the checks is part of the behavior. A canceled session is reported before the
  // empty file list is, so a prepare without files works as a probe: it gets "canceled" for a
  // canceled session and "invalid-name" for one that is still alive.
  asio::awaitable<PrepareUploadResponseDto> prepareUpload(
      FileRootDto, std::string, std::vector<UploadFileMetadataDto> files,
      std::map<std::string, std::string> policies, std::optional<std::string> sessionId) override {
    PrepareCall call;
    for (const auto& file : files) {
      call.ids.push_back(file.id);
      // Kept because uploadContent receives just the file id, while the tests choose failures by
      // name.
      names[file.id] = file.name;
    }
    call.policies = policies;
    call.sessionId = sessionId;
    prepares.push_back(call);
    while (holdPrepare) co_await pause(std::chrono::milliseconds(2));
    // Tested after the hold, so a cancel that arrives during a held prepare still counts. A
    // prepare without a session passes, because the receiver canceled the old session and not
    // future ones.
    if (sessionId && receiverCancels) {
      throw withStatus(409, "canceled", "The receiver canceled the upload");
    }
    // Sessions the queue itself canceled through cancelUpload stay refused from then on, so a
    // queue that wrongly joined one would see its files canceled.
    if (sessionId && std::count(canceledSessions.begin(), canceledSessions.end(), *sessionId)) {
      throw withStatus(409, "canceled", "Upload was canceled");
    }
    if (files.empty()) throw withStatus(400, "invalid-name", "No upload files supplied");
    if (sessionId && forgetSessions.count(*sessionId)) {
      throw PeerApiError("session-invalid", "Upload session is no longer valid");
    }
    if (prepareFailure) std::rethrow_exception(prepareFailure);
    // Each queued error is used up by one prepare, which lets the queue's second attempt succeed.
    // The error is copied first because pop_front destroys the element.
    if (!prepareErrors.empty()) {
      auto error = prepareErrors.front();
      prepareErrors.pop_front();
      throw error;
    }
    PrepareUploadResponseDto reply;
    // A joined session keeps its id and does not advance the counter. New ones are numbered from
    // 1, so the first grant of a fresh destination is "session-1".
    reply.sessionId = sessionId ? *sessionId : "session-" + std::to_string(++sessions);
    for (const auto& file : files)
      reply.files[file.id] = PreparedUploadFileDto{"t-" + file.id, file.name};
    co_return reply;
  }

  // Reads the whole stream, waits while uploads are held, and then picks one outcome. The user's
  // cancel is tested first, then the receiver's, then the failures set by name; only a transfer
  // that passes them all is stored.
  asio::awaitable<FileEntryDto> uploadContent(CancelTokenPtr cancel, std::string fileId,
                                              std::string, UploadProgress onProgress,
                                              std::string sessionId, std::int64_t size,
                                              ByteReader stream, std::string token) override {
    ++uploads;
    // Sampled on entry, because the flag may change while the transfer is held. A transfer already
    // under way can then be cut, while one that begins after the receiver's cancel gets the proper
    // "canceled" reply.
    const bool sendingBeforeCancel = !receiverCancels;
    ++active;
    maxActive = std::max(maxActive, active);
    // The destructor lowers the count on every way out, thrown errors included. Without it a
    // failed transfer would stay counted and the waits for active to reach 0 would time out.
    struct Leave {
      int& active;
      ~Leave() { --active; }
    } leave{active};
    // Tokens are made from the file id in prepareUpload, so this catches a queue that sends one
    // file with the token of another.
    EXPECT_EQ(token, "t-" + fileId);
    std::string bytes;
    // Small on purpose, so that even short contents arrive in several steps: 30 bytes make ten
    // progress calls.
    std::vector<unsigned char> chunk(3);
    auto& seen = progress.emplace_back();
    for (;;) {
      const auto n = co_await stream(std::span(chunk));
      if (n == 0) break;
      bytes.append(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
      seen.push_back(bytes.size());
      onProgress(bytes.size(), static_cast<std::uint64_t>(size));
    }
    // Three things end the hold: the test lets go, the user cancels this transfer, or the receiver
    // cancels. Each is noticed at the next poll, about 2 ms later.
    while (holdUploads && !cancel->isCancelled() && !receiverCancels) {
      co_await pause(std::chrono::milliseconds(2));
    }
    // A user's cancel surfaces as an ordinary network error, so the queue cannot judge by the code
    // alone and has to know that it asked for the cancel itself.
    if (cancel->isCancelled()) throw PeerApiError("network-error", cancel->reason());
    // Needs both receiver flags and a transfer that began before the cancel. If just
    // receiverCancels is set, the next line gives the clear "canceled" reply instead.
    if (receiverCancels && receiverCuts && sendingBeforeCancel) throw connectionCut();
    if (receiverCancels) throw withStatus(409, "canceled", "The receiver canceled the upload");
    if (cutNames.count(names[fileId])) throw connectionCut();
    if (interruptNames.count(names[fileId])) {
      throw withStatus(409, "canceled", "Upload was interrupted");
    }
    if (failNames.count(names[fileId])) throw PeerApiError("write-failed", "Disk broke");
    if (auto failure = contentFailures.find(names[fileId]); failure != contentFailures.end()) {
      std::rethrow_exception(failure->second);
    }
    // Reached by successful transfers alone, so the presence of an id here proves that the file
    // arrived, and its value can be compared with the source.
    stored[fileId] = bytes;
    co_return FileEntryDto("r1", names[fileId], names[fileId], FileEntryKind::file, "",
                           static_cast<std::int64_t>(bytes.size()), 1, std::nullopt);
    (void)sessionId;
  }

  // Records the id and succeeds at once. prepareUpload reads the same list, so the session is
  // closed to later joins from this moment.
  asio::awaitable<void> cancelUpload(std::string sessionId) override {
    canceledSessions.push_back(sessionId);
    co_return;
  }

  // The token is noted before any failure is thrown, so a refused first try and its retry both
  // show up. A call without a token means the trash, one with a token means permanent removal.
  asio::awaitable<DeleteEntryResponseDto> deleteItem(FileRootDto, FileEntryDto entry,
                                                     std::optional<std::string> token) override {
    deleteTokens.push_back(token);
    throwNextChangeFailure();
    if (!deleteErrors.empty()) {
      auto error = deleteErrors.front();
      deleteErrors.pop_front();
      throw error;
    }
    co_return DeleteEntryResponseDto{entry.relativePath, token ? "permanent" : "trash"};
  }

  // Shared by delete and rename, so one queue of failures serves whichever is called next. The
  // entry is removed before it is thrown and therefore hits one call only.
  void throwNextChangeFailure() {
    if (changeFailures.empty()) return;
    auto failure = changeFailures.front();
    changeFailures.pop_front();
    std::rethrow_exception(failure);
  }

  asio::awaitable<FileEntryDto> renameItem(FileRootDto, FileEntryDto entry,
                                           std::string newName) override {
    throwNextChangeFailure();
    co_return FileEntryDto(entry.rootId, newName, newName, entry.kind, "", entry.sizeBytes,
                           entry.modifiedMs, std::nullopt);
  }
};

// The fakes are shared pointers that a test may replace. A queue keeps those that were current
// when makeQueue ran, so a loop over cases has to replace them before it builds its next queue.
class UploadQueueTest : public ::testing::Test {
 protected:
  // The queue takes ownership of the sources through the moved vector, but tests often keep their
  // own copy of the pointers to compare ids afterwards.
  std::shared_ptr<UploadQueue> makeQueue(std::vector<UploadSourcePtr> sources, bool trash = true,
                                         UploadQueue::UploadedCallback uploaded = {}) {
    return std::make_shared<UploadQueue>(io.get_executor(), destination,
                                         FileRootDto{"r1", "Root", 1}, "in", trash,
                                         std::move(sources), ui, keepAwake, std::move(uploaded));
  }
  // Names and contents follow from the index, for example "f3.txt" holding "content of f3", so a
  // test can work out the expected bytes from a name. Two batches in one queue need different
  // prefixes to be told apart by name.
  std::vector<UploadSourcePtr> files(int count, const std::string& prefix = "f") {
    std::vector<UploadSourcePtr> sources;
    for (int i = 0; i < count; ++i) {
      sources.push_back(memorySource(prefix + std::to_string(i) + ".txt",
                                     "content of " + prefix + std::to_string(i)));
    }
    return sources;
  }
  std::vector<UploadItemStatus> statuses(const UploadQueue& queue) {
    std::vector<UploadItemStatus> out;
    for (const auto& item : queue.state().items) out.push_back(item->status);
    return out;
  }
  // Drives the io_context in steps of 2 ms, up to 2,000 of them, so a state that is never reached
  // fails after some seconds instead of hanging. The condition is tested before each step, so one
  // that already holds costs no time.
  template <class F>
  void until(F done) {
    for (int i = 0; i < 2000 && !done(); ++i) testing::settle(io, std::chrono::milliseconds(2));
    ASSERT_TRUE(done());
  }
  // For work that has to stay unfinished while the test looks at it. A held upload started with
  // runTask would block the test before it could release the hold.
  void spawn(asio::awaitable<void> task) {
    spawnDetached(io, "a test's coroutine", std::move(task));
  }

  // Declared first and so destroyed last: the members below it go away while the context still
  // exists.
  asio::io_context io;
  std::shared_ptr<FakeDestination> destination = std::make_shared<FakeDestination>();
  std::shared_ptr<FakeUiPort> ui = std::make_shared<FakeUiPort>();
  // Without a backend nothing is switched on the device, and the count of holds is what the tests
  // read.
  std::shared_ptr<KeepAwake> keepAwake = std::make_shared<KeepAwake>(nullptr);
};

TEST_F(UploadQueueTest, WorkerCountBySizes) {
  constexpr std::int64_t MB = 1000000;
  struct Case {
    std::vector<std::int64_t> sizes;
    int workers;
  };
  // The count is capped by the number of files: two small files get 2 workers, ten get 4. One file
  // of 3,000 MB brings the whole run down to 1, and ten of 500 MB, 5,000 MB together, get 2. The
  // last case sits on round limits: its first size is exactly 2^31 and the three add up to exactly
  // 2^32, yet it still gets one worker per file.
  for (const auto& c : std::vector<Case>{{std::vector<std::int64_t>(10, MB), 4},
                                         {{MB, MB}, 2},
                                         {{MB}, 1},
                                         {{MB, 3000 * MB, MB}, 1},
                                         {std::vector<std::int64_t>(10, 500 * MB), 2},
                                         {{2147483648LL, 2147483647LL, 1}, 3}}) {
    std::vector<UploadSourcePtr> sources;
    for (auto size : c.sizes) sources.push_back(memorySource("x", "", nullptr, size));
    auto queue = makeQueue(sources);
    EXPECT_EQ(queue->uploadWorkerCount(queue->state().items), c.workers) << c.sizes.size();
  }
}

// The hold makes the limit visible: four transfers wait together while six files stay queued.
// Without it the small files could finish before the test sees them side by side.
TEST_F(UploadQueueTest, TenFilesUploadWithFourWorkersAndCloseWithTheirEntries) {
  auto queue = makeQueue(files(10));
  destination->holdUploads = true;
  spawn(queue->start());
  until([&] { return destination->active == 4; });
  // The run takes one hold for all of its workers, not one for each transfer.
  EXPECT_EQ(keepAwake->count(), 1);
  destination->holdUploads = false;
  // Waits for the hold as well as the items, since the run gives it back as a separate step.
  until([&] { return !queue->state().hasActiveUploads() && keepAwake->count() == 0; });
  EXPECT_EQ(destination->maxActive, 4);
  EXPECT_EQ(statuses(*queue), std::vector<UploadItemStatus>(10, UploadItemStatus::uploaded));
  for (const auto& item : queue->state().items) {
    // With ten files the index has one digit, so the first two letters of the name, such as "f7",
    // are also the end of the content.
    EXPECT_EQ(destination->stored.at(item->source->id()),
              "content of " + item->source->name().substr(0, 2));
    EXPECT_EQ(item->bytesSent, item->source->size());
  }
  EXPECT_EQ(keepAwake->count(), 0);
  // All ten files were announced together; the four workers share that one session.
  EXPECT_EQ(destination->prepares.size(), 1u);
  auto results = testing::runTask(io, queue->closeUploadPanel());
  ASSERT_TRUE(results);
  EXPECT_EQ(results->size(), 10u);
  // With nothing left to upload, closing must not ask the user for confirmation.
  EXPECT_EQ(ui->countOf("showYesNoDialog"), 0);
}

TEST_F(UploadQueueTest, OneConflictQuestionForAllConflictingFiles) {
  struct Case {
    std::optional<bool> answer;
    std::optional<std::string> policy;  // none: the run is canceled
  };
  for (const auto& c :
       std::vector<Case>{{true, "replace"}, {false, "keepBoth"}, {std::nullopt, std::nullopt}}) {
    // Fresh fakes for each answer, because the counts of dialogs and prepares below are meant for
    // one run.
    destination = std::make_shared<FakeDestination>();
    ui = std::make_shared<FakeUiPort>();
    auto sources = files(5);
    boost::json::array conflicts;
    for (int i : {1, 3}) {
      conflicts.push_back(boost::json::object{
          {"fileId", sources[i]->id()}, {"name", sources[i]->name()}, {"reason", "exists"}});
    }
    conflicts.push_back(boost::json::object{{"fileId", 42}});  // not text: skipped
    // Queued once, so the first prepare is refused and the second, which carries the decision,
    // goes through.
    destination->prepareErrors.push_back(PeerApiError(
        "name-conflict", "Upload conflicts require a decision", {{"conflicts", conflicts}}));
    ui->queueUploadConflict(c.answer);
    auto queue = makeQueue(sources);
    testing::runTask(io, queue->start());
    EXPECT_EQ(ui->countOf("showUploadConflictDialog"), 1);
    // The dialog gets the conflicting names alone, one per line, in the order of the reply. The
    // entry without a usable id adds nothing.
    EXPECT_EQ(ui->calls().back().text, "f1.txt\nf3.txt");
    if (!c.policy) {
      // Dismissing the question cancels all five files, also the three that had no conflict.
      EXPECT_EQ(statuses(*queue), std::vector<UploadItemStatus>(5, UploadItemStatus::canceled));
      EXPECT_EQ(destination->uploads, 0);
      continue;
    }
    ASSERT_EQ(destination->prepares.size(), 2u);
    // The one answer is applied to both conflicting ids. The other three files are sent without a
    // policy.
    const std::map<std::string, std::string> expected{{sources[1]->id(), *c.policy},
                                                      {sources[3]->id(), *c.policy}};
    EXPECT_EQ(destination->prepares[1].policies, expected);
    EXPECT_EQ(statuses(*queue), std::vector<UploadItemStatus>(5, UploadItemStatus::uploaded));
  }
}

// The dangerous moment is a cancel while the reply is still on its way: the destination then
// grants a session that nobody will use. The queue has to notice the cancel when the reply arrives
// and give "session-1" back.
TEST_F(UploadQueueTest, CancelDuringPrepareUploadsNothingAndCancelsTheGrantedSession) {
  auto queue = makeQueue(files(3));
  destination->holdPrepare = true;
  spawn(queue->start());
  until([&] { return destination->prepares.size() == 1; });
  EXPECT_TRUE(queue->state().hasActiveUploads());
  queue->cancelAllUploads();
  destination->holdPrepare = false;
  until([&] { return !destination->canceledSessions.empty(); });
  // Gives a wrongly started transfer time to show up before the counts are compared.
  testing::settle(io, std::chrono::milliseconds(20));
  EXPECT_EQ(destination->uploads, 0);
  EXPECT_EQ(destination->canceledSessions, std::vector<std::string>{"session-1"});
  EXPECT_EQ(statuses(*queue), std::vector<UploadItemStatus>(3, UploadItemStatus::canceled));
  EXPECT_EQ(keepAwake->count(), 0);
}

// The fake reports the user's cancel as a network error. The items must still end canceled,
// without an error text, and the receiver must not be named as the one who canceled.
TEST_F(UploadQueueTest, UserCancelIsCanceledNotFailedNorReceiverCanceled) {
  auto queue = makeQueue(files(6));
  destination->holdUploads = true;
  spawn(queue->start());
  until([&] { return destination->active == 4; });
  queue->cancelAllUploads();
  until([&] { return destination->active == 0 && queue->state().cancelHandles.empty(); });
  testing::settle(io, std::chrono::milliseconds(20));
  EXPECT_EQ(statuses(*queue), std::vector<UploadItemStatus>(6, UploadItemStatus::canceled));
  for (const auto& item : queue->state().items) EXPECT_FALSE(item->error);
  EXPECT_FALSE(queue->state().receiverCanceled);
  EXPECT_EQ(destination->uploads, 4);  // the two queued ones were never sent
  // One cancel for the whole session, not one for each of the four open transfers.
  EXPECT_EQ(destination->canceledSessions, std::vector<std::string>{"session-1"});
}

// Leaves one failed item from a first run and six canceled ones from a second, then shows that a
// retry picks up the failed one alone.
TEST_F(UploadQueueTest, ReceiverCancelStopsTheRunAndRetryStartsANewSession) {
  auto sources = files(6);
  auto queue = makeQueue(sources);
  destination->failNames = {"f0.txt"};
  testing::runTask(io, queue->start());
  EXPECT_EQ(queue->state().items[0]->status, UploadItemStatus::failed);
  EXPECT_EQ(queue->state().items[0]->error, "Disk broke");

  // A second run: the receiver cancels while transfers are held.
  destination->failNames.clear();
  destination->holdUploads = true;
  auto more = files(6, "g");
  spawn(queue->addUploadFiles(more));
  until([&] { return destination->active == 4; });
  destination->receiverCancels = true;
  until([&] { return !queue->state().hasActiveUploads() && queue->state().keepAwakeCount == 0; });
  EXPECT_TRUE(queue->state().receiverCanceled);
  // Items 0 to 5 belong to the first run; the added files follow them in the same list.
  for (std::size_t i = 6; i < 12; ++i) {
    EXPECT_EQ(queue->state().items[i]->status, UploadItemStatus::canceled) << i;
    EXPECT_FALSE(queue->state().items[i]->error);
  }
  const auto uploadsBefore = destination->uploads;
  // Six transfers from the first run and the four that were held. The last two were never started,
  // because the cancel stopped the whole run.
  EXPECT_EQ(uploadsBefore, 6 + 4);

  destination->receiverCancels = false;
  destination->holdUploads = false;
  testing::runTask(io, queue->retryFailed());
  EXPECT_FALSE(queue->state().receiverCanceled);
  // The retry clears the canceled mark and asks for a new session, since the old one would be
  // refused.
  EXPECT_FALSE(destination->prepares.back().sessionId);  // a new session
  EXPECT_EQ(destination->prepares.back().ids, std::vector<std::string>{sources[0]->id()});
  EXPECT_EQ(queue->state().items[0]->status, UploadItemStatus::uploaded);
  // The batch now holds just the retried file, so progress is not measured against the earlier
  // ones.
  EXPECT_EQ(queue->state().batch.size(), 1u);
}

// A cut connection looks the same whether the network failed or the receiver canceled. The three
// parts give the queue no other sign, then a "canceled" reply to another file, then no further
// file at all, so that it has to ask.
TEST_F(UploadQueueTest, TransfersCutOffByTheReceiversCancelEndCanceledOtherCutsFail) {
  // A cut connection alone is a failure.
  auto queue = makeQueue(files(1, "cut"));
  destination->cutNames = {"cut0.txt"};
  testing::runTask(io, queue->start());
  EXPECT_EQ(queue->state().items[0]->status, UploadItemStatus::failed);
  EXPECT_EQ(queue->state().items[0]->error, "The connection was closed by the server");

  // The receiver cancels while four files are sending: their connections are cut, and the
  // next file's request is answered "canceled".
  destination->cutNames.clear();
  destination->holdUploads = true;
  spawn(queue->addUploadFiles(files(6)));
  until([&] { return destination->active == 4; });
  // Nothing runs between this line and the next, so the held transfers see both flags together and
  // are cut instead of being answered.
  destination->receiverCuts = true;
  destination->receiverCancels = true;
  until([&] { return !queue->state().hasActiveUploads() && queue->state().keepAwakeCount == 0; });
  EXPECT_TRUE(queue->state().receiverCanceled);
  for (std::size_t i = 1; i < 7; ++i) {
    EXPECT_EQ(queue->state().items[i]->status, UploadItemStatus::canceled) << i;
    EXPECT_FALSE(queue->state().items[i]->error) << i;
  }
  // The later cancel must not rewrite the result of an earlier run.
  EXPECT_EQ(queue->state().items[0]->status, UploadItemStatus::failed);

  // Every file was sending, none waits: the queue asks the destination, which answers that
  // the session was canceled.
  destination->receiverCuts = false;
  destination->receiverCancels = false;
  spawn(queue->addUploadFiles(files(3, "all")));
  // Three files take three workers, so no queued file is left whose request could bring the
  // "canceled" reply.
  until([&] { return destination->active == 3; });
  destination->receiverCuts = true;
  destination->receiverCancels = true;
  until([&] { return !queue->state().hasActiveUploads() && queue->state().keepAwakeCount == 0; });
  EXPECT_TRUE(queue->state().receiverCanceled);
  for (std::size_t i = 7; i < 10; ++i) {
    EXPECT_EQ(queue->state().items[i]->status, UploadItemStatus::canceled) << i;
    EXPECT_FALSE(queue->state().items[i]->error) << i;
  }
  // The last prepare carried no files: it was the question about the session, sent after the
  // connections were cut.
  EXPECT_TRUE(destination->prepares.back().ids.empty());
}

// Three prepares tell the story: the first run, the late file trying to join "session-1", and the
// same file again without a session after the refusal. The two held transfers keep going under the
// old session and still finish.
TEST_F(UploadQueueTest, FilesAddedWhileUploadingJoinOrReplaceAForgottenSession) {
  auto queue = makeQueue(files(2));
  destination->holdUploads = true;
  spawn(queue->start());
  until([&] { return destination->active == 2; });
  destination->forgetSessions = {"session-1"};
  auto added = files(1, "late");
  spawn(queue->acceptDroppedUploadFiles(added));
  until([&] { return destination->prepares.size() == 3; });
  EXPECT_EQ(destination->prepares[1].sessionId, "session-1");
  EXPECT_FALSE(destination->prepares[2].sessionId);
  EXPECT_EQ(destination->prepares[2].ids, std::vector<std::string>{added[0]->id()});
  destination->holdUploads = false;
  until([&] { return !queue->state().hasActiveUploads(); });
  // The new session starts a new batch, so it counts the late file and not the two that were
  // already uploading.
  EXPECT_EQ(queue->state().batch.size(), 1u);
  EXPECT_EQ(queue->state().sessionId, "session-2");
  EXPECT_EQ(statuses(*queue), std::vector<UploadItemStatus>(3, UploadItemStatus::uploaded));
}

TEST_F(UploadQueueTest, ProgressReachesSavingAtTheLastByteAndNeverPassesTheSize) {
  std::vector<std::pair<std::int64_t, UploadItemStatus>> seen;
  auto queue = makeQueue({memorySource("p.bin", std::string(30, 'p'))});
  // The listener records bytes and status at each notification, because the saving state is passed
  // too quickly to be caught by looking from outside.
  queue->setListener([&] {
    const auto& item = *queue->state().items[0];
    seen.emplace_back(item.bytesSent, item.status);
  });
  testing::runTask(io, queue->start());
  bool sawSaving = false;
  for (const auto& [bytes, status] : seen) {
    EXPECT_LE(bytes, 30);
    if (status == UploadItemStatus::saving) {
      // Saving means that all bytes are sent and the reply is awaited, so it may not appear before
      // byte 30.
      EXPECT_EQ(bytes, 30);
      sawSaving = true;
    }
  }
  EXPECT_TRUE(sawSaving);
  // Throttled: ten chunks arrive at once, only the first and the last are drawn.
  EXPECT_LT(seen.size(), 10u);
}

// The same close call is made twice with different answers. A "no" has to leave the panel and its
// four transfers untouched; a "yes" cancels the session.
TEST_F(UploadQueueTest, CloseWhileUploadingAsksAndCancelsOnYes) {
  auto queue = makeQueue(files(5));
  destination->holdUploads = true;
  spawn(queue->start());
  until([&] { return destination->active == 4; });
  ui->queueYesNo(false);
  auto refused = testing::runTask(io, queue->closeUploadPanel());
  EXPECT_FALSE(refused);
  EXPECT_TRUE(queue->shown());
  EXPECT_EQ(destination->active, 4);
  ui->queueYesNo(true);
  auto closed = testing::runTask(io, queue->closeUploadPanel());
  ASSERT_TRUE(closed);
  // The result is present but empty: the panel did close, yet no file had been stored.
  EXPECT_TRUE(closed->empty());
  EXPECT_EQ(destination->canceledSessions, std::vector<std::string>{"session-1"});
  // Closing does not wait for the workers; they leave after they notice the cancel.
  until([&] { return destination->active == 0; });
}

// The first delete is refused with a retry token. The queue has to ask again, because permanent
// removal is a different decision, and then pass that token back.
TEST_F(UploadQueueTest, DeleteAsksAgainPermanentlyWhenTrashIsUnavailableAndReleasesOnce) {
  int releases = 0;
  auto queue = makeQueue({memorySource("d.txt", "abc", &releases)});
  testing::runTask(io, queue->start());
  auto item = queue->state().items[0];
  ASSERT_EQ(item->status, UploadItemStatus::uploaded);
  destination->deleteErrors.push_back(
      PeerApiError("trash-unavailable", "No trash", {{"permanentRetryToken", "retry-7"}}));
  // One answer for the trash question and one for the permanent one. Both are queued beforehand,
  // as the action runs through both dialogs in one go.
  ui->queueYesNo(true);
  ui->queueYesNo(true);
  testing::runTask(io, queue->uploadedItemAction(item, UploadedItemAction::delete_));
  EXPECT_EQ(destination->deleteTokens,
            (std::vector<std::optional<std::string>>{std::nullopt, std::string("retry-7")}));
  const auto calls = ui->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[0].text, calls[1].text);  // trash wording, then permanent wording
  EXPECT_TRUE(queue->state().items.empty());
  EXPECT_EQ(releases, 1);
  // The test still holds the item, so it can release the source a second time; a source has to
  // ignore that.
  item->source->release();
  EXPECT_EQ(releases, 1);
}

// The queue has to take the entry returned by the rename as the item's new result, because the
// shown name and later actions come from it. The second half checks a drop that arrives after the
// panel has been detached.
TEST_F(UploadQueueTest, RenameReplacesResultAndDropsRefusedFiles) {
  int releases = 0;
  auto queue = makeQueue({memorySource("old.txt", "abc")});
  testing::runTask(io, queue->start());
  ui->queueNameInput(std::string("new.txt"));
  testing::runTask(io, queue->renameUploadedItem(queue->state().items[0]));
  EXPECT_EQ(queue->state().items[0]->result->name, "new.txt");
  EXPECT_EQ(queue->state().items[0]->shownName(), "new.txt");
  // Dropped on a panel that is gone: released, nothing uploaded.
  queue->detach();
  const auto before = destination->uploads;
  testing::runTask(io, queue->acceptDroppedUploadFiles({memorySource("x", "1", &releases)}));
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(destination->uploads, before);
}

// A refused rename or delete reads as a sentence: this device's file layer gives a code, which
// the user never sees; a peer's refusal shows the peer's message.
TEST_F(UploadQueueTest, RefusedChangesShowTheirTextNeverTheCode) {
  const auto& texts = i18n::t().browser;
  struct Case {
    std::exception_ptr failure;
    std::string shown;
  };
  // The first four are errors of this device's file layer and map to translated texts. The last
  // one uses a peer's code that also means a name conflict, but there the peer's own message is
  // shown.
  const std::vector<Case> cases = {
      {std::make_exception_ptr(FileOperationException(filecode::kNameConflict)),
       std::string(texts.nameAlreadyExists())},
      {std::make_exception_ptr(FileOperationException(filecode::kEntryBusy)),
       std::string(texts.itemBusy())},
      {std::make_exception_ptr(FileOperationException(filecode::kEntryUnavailable)),
       std::string(texts.itemNoLongerAccessible())},
      {std::make_exception_ptr(FileOperationException(filecode::kWriteFailed)),
       std::string(texts.fileOperationFailed())},
      {std::make_exception_ptr(PeerApiError("name-conflict", "Taken on the peer")),
       "Taken on the peer"},
  };
  auto queue = makeQueue({memorySource("a.txt", "abc")});
  testing::runTask(io, queue->start());
  auto item = queue->state().items[0];
  // One item goes through all ten refusals, five failures for each of the two actions. This works
  // only because a refused change leaves the item as it was.
  for (const auto& c : cases) {
    for (const auto action : {UploadedItemAction::rename, UploadedItemAction::delete_}) {
      destination->changeFailures.push_back(c.failure);
      // Each action needs its own kind of answer to get past its dialog; otherwise the call that
      // should be refused would not be made.
      if (action == UploadedItemAction::rename) {
        ui->queueNameInput(std::string("b.txt"));
      } else {
        ui->queueYesNo(true);
      }
      testing::runTask(io, queue->uploadedItemAction(item, action));
      const auto calls = ui->calls();
      ASSERT_FALSE(calls.empty());
      // The error is shown after the dialog, so it is the last call the UI recorded.
      EXPECT_EQ(calls.back().kind, "showErrorSnackBar");
      EXPECT_EQ(calls.back().text, c.shown);
    }
  }
  EXPECT_EQ(queue->state().items.size(), 1u);
  EXPECT_EQ(item->result->name, "a.txt");
}

// After a cancel the destination refuses the old session; files added next must start a new
// one, also those added while the first of them still prepares.
TEST_F(UploadQueueTest, FilesAddedAfterACancelNeverJoinTheCanceledSession) {
  auto queue = makeQueue(files(1));
  destination->holdUploads = true;
  spawn(queue->start());
  until([&] { return destination->active == 1; });
  queue->cancelAllUploads();
  // Waits for the old run to end completely, so the prepares counted below come from the added
  // files.
  until([&] { return !destination->canceledSessions.empty() && destination->active == 0; });
  EXPECT_FALSE(queue->state().canAddUploadFiles() && queue->state().hasActiveUploads());

  destination->holdUploads = false;
  destination->holdPrepare = true;
  auto a = files(1, "a");
  auto b = files(1, "b");
  spawn(queue->addUploadFiles(a));
  // The first prepare was that of the canceled run, so the second one is A's, and it is now held.
  until([&] { return destination->prepares.size() == 2; });
  // A prepares: nothing was granted to it yet, so the add is closed and B joins nothing.
  EXPECT_FALSE(queue->state().canAddUploadFiles());
  spawn(queue->addUploadFiles(b));
  // B sends its own prepare while A's is still open, which proves that it did not wait for A's
  // session.
  until([&] { return destination->prepares.size() == 3; });
  destination->holdPrepare = false;
  until([&] { return !queue->state().hasActiveUploads() && queue->state().keepAwakeCount == 0; });
  EXPECT_FALSE(destination->prepares[1].sessionId);
  EXPECT_FALSE(destination->prepares[2].sessionId);
  EXPECT_EQ(queue->state().items[1]->status, UploadItemStatus::uploaded);
  EXPECT_EQ(queue->state().items[2]->status, UploadItemStatus::uploaded);
  EXPECT_FALSE(queue->state().receiverCanceled);
  EXPECT_EQ(queue->state().batch.size(), 2u);  // the card counts both
  EXPECT_EQ(keepAwake->count(), 0);
}

// "canceled" for one transfer that broke off fails that file alone; the session probe tells
// it from the receiver's cancel of the whole session.
TEST_F(UploadQueueTest, AnInterruptedFileFailsAloneAndCanBeRetried) {
  // File f1 gets the same 409 "canceled" that a receiver's cancel gives. The queue then sends a
  // prepare without files; the session is alive, so the fake answers "invalid-name", and the other
  // three files carry on.
  auto queue = makeQueue(files(4));
  destination->interruptNames = {"f1.txt"};
  testing::runTask(io, queue->start());
  EXPECT_EQ(statuses(*queue), (std::vector<UploadItemStatus>{
                                  UploadItemStatus::uploaded, UploadItemStatus::failed,
                                  UploadItemStatus::uploaded, UploadItemStatus::uploaded}));
  EXPECT_EQ(queue->state().items[1]->error, "Upload was interrupted");
  EXPECT_FALSE(queue->state().receiverCanceled);
  destination->interruptNames.clear();
  testing::runTask(io, queue->retryFailed());
  EXPECT_EQ(statuses(*queue), std::vector<UploadItemStatus>(4, UploadItemStatus::uploaded));
}

// Files added to a session with little room left fill it, and the rest go on in a new one.
TEST_F(UploadQueueTest, FilesAddedToAFullingSessionGoOnInANewOne) {
  // Leaves room for exactly two more files. Of the five added later, two fill the session and
  // three need a new one.
  const int first = static_cast<int>(kUploadSessionFileCap) - 2;
  auto queue = makeQueue(files(first));
  destination->holdUploads = true;
  spawn(queue->start());
  // Transfers start after the session was granted, so the number of prepares read next covers the
  // first run.
  until([&] { return destination->uploads > 0; });
  // The first run's metadata took more than one prepare, all into one session.
  const auto granted = destination->prepares.size();
  EXPECT_GT(granted, 1u);
  for (const auto& call : destination->prepares) {
    // The first prepare opens the session and the following ones must name it; otherwise each part
    // of the list would get a session of its own.
    EXPECT_EQ(call.sessionId, &call == &destination->prepares[0]
                                  ? std::nullopt
                                  : std::optional<std::string>("session-1"));
  }
  spawn(queue->addUploadFiles(files(5, "g")));
  until([&] { return destination->prepares.size() == granted + 1; });
  // The files are split at the cap before they are sent, so the destination does not have to
  // refuse an overfull session.
  EXPECT_EQ(destination->prepares[granted].ids.size(), 2u);
  EXPECT_EQ(destination->prepares[granted].sessionId, "session-1");
  destination->holdUploads = false;
  until([&] { return !queue->state().hasActiveUploads(); });
  ASSERT_EQ(destination->prepares.size(), granted + 2);
  EXPECT_EQ(destination->prepares[granted + 1].ids.size(), 3u);
  EXPECT_EQ(destination->prepares[granted + 1].sessionId, std::nullopt);
  EXPECT_EQ(statuses(*queue), std::vector<UploadItemStatus>(first + 5, UploadItemStatus::uploaded));
}

// A full disk reads in the user's language whether the destination refuses at the prepare or
// while it writes; other refusals keep the destination's words.
TEST_F(UploadQueueTest, FailureTextsNameAFullDisk) {
  const auto& texts = i18n::t();
  const std::string noSpace(texts.browser.insufficientSpace());
  struct Case {
    const char* what;
    bool atPrepare;
    std::exception_ptr error;
    std::string text;
  };
  // Each row says where the failure happens and which side raises it. A full disk gives the same
  // translated text in all four combinations, while "write-failed" differs: this device's error
  // gets a translated sentence, a peer's keeps its message.
  const std::vector<Case> cases{
      {"peer, prepare", true,
       std::make_exception_ptr(
           withStatus(507, "insufficient-space", "The destination has insufficient space")),
       noSpace},
      {"peer, content", false,
       std::make_exception_ptr(
           withStatus(507, "insufficient-space", "The destination has insufficient space")),
       noSpace},
      {"this device, prepare", true,
       std::make_exception_ptr(FileOperationException("insufficient-space")), noSpace},
      {"this device, content", false,
       std::make_exception_ptr(FileOperationException("insufficient-space")), noSpace},
      {"this device, read-only", false,
       std::make_exception_ptr(FileOperationException("read-only-volume")),
       std::string(texts.browser.destinationReadOnly())},
      {"this device, write failed", false,
       std::make_exception_ptr(FileOperationException("write-failed")),
       std::string(texts.transfers.uploadInterrupted())},
      {"peer, write failed", false,
       std::make_exception_ptr(withStatus(500, "write-failed", "Upload could not be saved")),
       "Upload could not be saved"},
      {"peer, prepare refused", true,
       std::make_exception_ptr(withStatus(403, "write-not-allowed", "Write is disabled")),
       "Write is disabled"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    destination = std::make_shared<FakeDestination>();
    // A failed prepare hits both files, since they are announced together. A failed transfer is
    // set for f1 alone, so f0 shows that the run continues.
    if (test.atPrepare) {
      destination->prepareFailure = test.error;
    } else {
      destination->contentFailures["f1.txt"] = test.error;
    }
    auto queue = makeQueue(files(2));
    testing::runTask(io, queue->start());
    const auto& items = queue->state().items;
    EXPECT_EQ(items[1]->status, UploadItemStatus::failed);
    EXPECT_EQ(items[1]->error, test.text);
    EXPECT_EQ(items[0]->status,
              test.atPrepare ? UploadItemStatus::failed : UploadItemStatus::uploaded);
  }
}

// The copy kept for the browser reads the source after the upload: the item is uploaded only
// once the copy is done, and a panel that ends meanwhile releases the source after it.
TEST_F(UploadQueueTest, TheUploadedCopyIsAwaitedBeforeTheSourceIsReleased) {
  int releases = 0;
  bool holdCopy = true;
  std::string copied;
  bool releasedWhileCopying = false;
  // The callback refers to the test's local variables, so the test must not end before the copy
  // has; the wait for the release below makes sure of that.
  auto copy = [&](FileEntryDto, UploadSourcePtr source) -> asio::awaitable<void> {
    while (holdCopy) co_await pause(std::chrono::milliseconds(2));
    // Taken when the copy starts reading, which is after the panel has ended. A source released
    // too early would be caught here.
    releasedWhileCopying = source->released();
    // A second reader on the same source, starting at byte 0 although the upload has already read
    // everything.
    auto stream = source->openRead();
    std::vector<unsigned char> chunk(64);
    while (auto n = co_await stream(std::span(chunk)))
      copied.append(chunk.begin(), chunk.begin() + n);
  };
  auto queue = makeQueue({memorySource("c.txt", "copied bytes", &releases)}, true, copy);
  spawn(queue->start());
  until([&] { return destination->stored.size() == 1; });
  testing::settle(io, std::chrono::milliseconds(10));
  // The destination already has the file, but the item stays in saving because the copy is still
  // held.
  EXPECT_EQ(queue->state().items[0]->status, UploadItemStatus::saving);
  queue->endPanel();
  // Ending the panel must leave this source alone while the copy still needs it. The release
  // follows once the copy is done.
  EXPECT_EQ(releases, 0);
  holdCopy = false;
  until([&] { return releases == 1; });
  EXPECT_FALSE(releasedWhileCopying);
  EXPECT_EQ(copied, "copied bytes");
}

// Every way a source leaves the panel releases it exactly once.
TEST_F(UploadQueueTest, EverySourceIsReleasedExactlyOnce) {
  // The ways out differ in who releases the source: the closing panel, a refused drop, a delete,
  // or a run that is still going when the panel ends.
  enum class Exit {
    closeWhenDone,
    closeWhileActive,
    endWhileActive,
    refusedDrop,
    dropAfterEnd,
    deleteThenEnd,
    endWhilePreparing
  };
  for (const auto exit :
       {Exit::closeWhenDone, Exit::closeWhileActive, Exit::endWhileActive, Exit::refusedDrop,
        Exit::dropAfterEnd, Exit::deleteThenEnd, Exit::endWhilePreparing}) {
    SCOPED_TRACE(static_cast<int>(exit));
    destination = std::make_shared<FakeDestination>();
    ui = std::make_shared<FakeUiPort>();
    // Places 0 to 2 count the first files and 3 and 4 the dropped ones. The vector has its full
    // size from the start, because the sources keep pointers to its elements.
    std::vector<int> releases(5, 0);
    std::vector<UploadSourcePtr> initial;
    for (int i = 0; i < 3; ++i) {
      initial.push_back(memorySource("i" + std::to_string(i), "bytes", &releases[i]));
    }
    std::vector<UploadSourcePtr> dropped{memorySource("d0", "x", &releases[3]),
                                         memorySource("d1", "y", &releases[4])};
    auto queue = makeQueue(initial);
    switch (exit) {
      case Exit::closeWhenDone:
        testing::runTask(io, queue->start());
        testing::runTask(io, queue->addUploadFiles(dropped));
        ASSERT_TRUE(testing::runTask(io, queue->closeUploadPanel()));
        // Closing has already released the sources, so this end must find nothing left to do.
        queue->endPanel();
        break;
      case Exit::closeWhileActive:
        destination->holdUploads = true;
        spawn(queue->start());
        until([&] { return destination->active == 3; });
        spawn(queue->addUploadFiles(dropped));
        // Three transfers were active, so a fourth proves that the added files have joined. The
        // fifth may or may not have started yet.
        until([&] { return destination->active >= 4; });
        ui->queueYesNo(true);
        ASSERT_TRUE(testing::runTask(io, queue->closeUploadPanel()));
        queue->endPanel();
        break;
      case Exit::endWhileActive:
        destination->holdUploads = true;
        spawn(queue->start());
        until([&] { return destination->active == 3; });
        spawn(queue->addUploadFiles(dropped));
        until([&] { return destination->active >= 4; });
        queue->endPanel();
        break;
      case Exit::refusedDrop:
        destination->holdPrepare = true;
        spawn(queue->start());
        until([&] { return destination->prepares.size() == 1; });
        // The first prepare has not been answered, so there is no session that the drop could
        // join. Both files are released at once and no second prepare is sent.
        testing::runTask(io, queue->acceptDroppedUploadFiles(dropped));
        EXPECT_EQ(releases[3] + releases[4], 2);
        EXPECT_EQ(destination->prepares.size(), 1u);
        destination->holdPrepare = false;
        until([&] { return !queue->state().hasActiveUploads(); });
        queue->endPanel();
        break;
      case Exit::dropAfterEnd:
        testing::runTask(io, queue->start());
        queue->endPanel();
        testing::runTask(io, queue->acceptDroppedUploadFiles(dropped));
        break;
      case Exit::deleteThenEnd:
        testing::runTask(io, queue->start());
        testing::runTask(io, queue->addUploadFiles(dropped));
        ui->queueYesNo(true);
        // Item 3 is the first dropped file. The delete releases it right away, and the end of the
        // panel must not do it again.
        testing::runTask(io, queue->deleteUploadedItem(queue->state().items[3]));
        EXPECT_EQ(releases[3], 1);
        queue->endPanel();
        break;
      case Exit::endWhilePreparing:
        destination->holdPrepare = true;
        spawn(queue->start());
        until([&] { return destination->prepares.size() == 1; });
        // Ends the panel while the prepare is open. The reply that comes later must not revive the
        // run or release the sources again.
        queue->endPanel();
        destination->holdPrepare = false;
        testing::runTask(io, queue->acceptDroppedUploadFiles(dropped));
        break;
    }
    // Held transfers stop on their cancel at the next poll, so the releases are counted after they
    // have left.
    until([&] { return destination->active == 0; });
    testing::settle(io, std::chrono::milliseconds(10));
    queue->endPanel();  // a second end releases nothing again
    EXPECT_EQ(releases, std::vector<int>(5, 1));
    EXPECT_EQ(keepAwake->count(), 0);
  }
}

// A page's downloads and a panel's uploads share one count: whichever ends first, the lock
// stays on until both are done.
TEST_F(UploadQueueTest, KeepAwakeStaysOnUntilDownloadsAndUploadsAreBothDone) {
  // Records each switch of the lock, so an extra off and on between the two transfers would be
  // seen, which the count alone would not show.
  struct Backend : KeepAwakeBackend {
    std::vector<bool> switches;
    void setAwake(bool on) override { switches.push_back(on); }
  };
  const auto base = std::filesystem::temp_directory_path() / "qv_upload_keep_awake";
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  // Both orders are tried, because a fault in giving back a hold could stay hidden when its owner
  // happens to end last.
  for (const bool downloadEndsFirst : {true, false}) {
    SCOPED_TRACE(downloadEndsFirst);
    auto backend = std::make_shared<Backend>();
    keepAwake = std::make_shared<KeepAwake>(backend);
    destination = std::make_shared<FakeDestination>();
    testing::FakeClock clock;  // the session folder's removal never comes
    testing::FakeClock retries;
    retries.instant = true;
    auto sessions =
        std::make_shared<DownloadSessions>(base / kDownloadSessionsFolderName, clock.delay());
    auto source = std::make_shared<testing::FakeDownloadSource>();
    source->files["a"].bytes = "data";
    // Keeps the download open until released is set, so the test decides which side ends first.
    source->files["a"].hold = true;
    auto downloads = std::make_shared<DownloadCache>(io.get_executor(), source, sessions, keepAwake,
                                                     ui, retries.delay());
    downloads->enqueueDownload(testing::rootOne(), testing::fileEntry("a", 4));
    until([&] { return source->active == 1; });
    auto queue = makeQueue(files(2));
    destination->holdUploads = true;
    spawn(queue->start());
    until([&] { return destination->active == 2; });
    // One hold for the download and one for the upload run of two files.
    EXPECT_EQ(keepAwake->count(), 2);
    if (downloadEndsFirst) {
      source->released = true;
      until([&] { return source->active == 0 && !downloads->keepAwakeHeld(); });
      // The download has given back its hold, but the upload still has one, so the lock was
      // switched on once and not yet off.
      EXPECT_EQ(backend->switches, std::vector<bool>{true});
      destination->holdUploads = false;
      until([&] { return !queue->state().hasActiveUploads(); });
      queue->endPanel();
    } else {
      destination->holdUploads = false;
      until([&] { return !queue->state().hasActiveUploads(); });
      queue->endPanel();  // the panel's end gives back its own holds only
      EXPECT_EQ(backend->switches, std::vector<bool>{true});
      source->released = true;
      until([&] { return source->active == 0 && !downloads->keepAwakeHeld(); });
    }
    // Exactly one on and one off, whichever side ended last.
    EXPECT_EQ(backend->switches, (std::vector<bool>{true, false}));
    // The download's hold is already gone, so disposing must not give it back again and switch the
    // lock a third time.
    testing::runTask(io, downloads->disposeDownloads());
    EXPECT_EQ(backend->switches, (std::vector<bool>{true, false}));
  }
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace qv
