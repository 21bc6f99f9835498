// Uploads between two complete app cores over loopback TLS: the upload queue of one core
// sends to the other's upload sessions through the real remote file source; the fake UiPort
// answers the conflict question.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>
#include <optional>
#include <set>

#include "client/history_store.hpp"
#include "client/local_file_source.hpp"
#include "client/tests/transfer_cores.hpp"
#include "client/upload_queue.hpp"
#include "platform/async/spawn.hpp"

namespace qv {
namespace {

using testing::eventually;
using testing::readFile;
using testing::TransferCores;

constexpr int kUploadFiles = 10;
// Large enough to go out in several pieces, so a held source keeps its transfer open.
constexpr std::size_t kUploadFileBytes = 256 * 1024;
constexpr std::size_t kPieceBytes = 16 * 1024;
constexpr std::chrono::milliseconds kGatePoll{2};
// How long the test watches held transfers for one more than the worker count.
constexpr std::chrono::milliseconds kOverlapWatch{300};

// Held sources: while the gate is closed every stream stops after its first piece. The
// gate also counts the streams that are between their first piece and their end.
struct GateState {
  std::atomic<bool> open{false};
  std::atomic<int> streaming{0};
  std::atomic<int> maxStreaming{0};
};
using Gate = std::shared_ptr<GateState>;

Gate closedGate() {
  return std::make_shared<GateState>();
}

asio::awaitable<std::size_t> readGated(std::shared_ptr<const std::string> data, Gate gate,
                                       std::shared_ptr<std::size_t> offset,
                                       std::span<unsigned char> into) {
  if (*offset == 0) {
    const int now = ++gate->streaming;
    int seen = gate->maxStreaming.load();
    while (now > seen && !gate->maxStreaming.compare_exchange_weak(seen, now)) {
    }
  }
  while (*offset > 0 && !gate->open.load()) {
    asio::steady_timer timer(co_await asio::this_coro::executor, kGatePoll);
    co_await timer.async_wait(asio::use_awaitable);
  }
  const auto n = std::min({into.size(), kPieceBytes, data->size() - *offset});
  std::copy_n(data->data() + *offset, n, into.data());
  *offset += n;
  if (n == 0) --gate->streaming;
  co_return n;
}

UploadSourcePtr gatedSource(const std::string& name, std::string bytes, Gate gate) {
  auto data = std::make_shared<const std::string>(std::move(bytes));
  const auto size = static_cast<std::int64_t>(data->size());
  return std::make_shared<UploadSource>(
      name, size, std::nullopt, std::nullopt, std::nullopt, [data, gate] {
        auto offset = std::make_shared<std::size_t>(0);
        return ByteReader(
            [data, gate, offset](auto into) { return readGated(data, gate, offset, into); });
      });
}

std::string contentOf(const std::string& tag, int index) {
  std::string bytes = tag + " " + std::to_string(index) + "\n";
  bytes.resize(kUploadFileBytes, static_cast<char>('a' + index));
  return bytes;
}

std::vector<UploadSourcePtr> gatedFiles(const std::string& tag, const Gate& gate) {
  std::vector<UploadSourcePtr> sources;
  for (int i = 0; i < kUploadFiles; ++i) {
    sources.push_back(gatedSource("f" + std::to_string(i) + ".txt", contentOf(tag, i), gate));
  }
  return sources;
}

// Hands the real destination's replies back, but holds a granted prepare until released.
class HeldPrepare final : public UploadDestination {
 public:
  explicit HeldPrepare(std::shared_ptr<UploadDestination> inner) : inner_(std::move(inner)) {}
  std::atomic<bool> hold{true};
  std::atomic<int> granted{0};

  asio::awaitable<PrepareUploadResponseDto> prepareUpload(
      FileRootDto root, std::string parentPath, std::vector<UploadFileMetadataDto> files,
      std::map<std::string, std::string> policies, std::optional<std::string> sessionId) override {
    auto reply =
        co_await inner_->prepareUpload(std::move(root), std::move(parentPath), std::move(files),
                                       std::move(policies), std::move(sessionId));
    ++granted;
    while (hold.load()) {
      asio::steady_timer timer(co_await asio::this_coro::executor, kGatePoll);
      co_await timer.async_wait(asio::use_awaitable);
    }
    co_return reply;
  }
  asio::awaitable<FileEntryDto> uploadContent(CancelTokenPtr cancel, std::string fileId,
                                              std::string contentType, UploadProgress progress,
                                              std::string sessionId, std::int64_t size,
                                              ByteReader stream, std::string token) override {
    return inner_->uploadContent(std::move(cancel), std::move(fileId), std::move(contentType),
                                 std::move(progress), std::move(sessionId), size, std::move(stream),
                                 std::move(token));
  }
  asio::awaitable<void> cancelUpload(std::string sessionId) override {
    return inner_->cancelUpload(std::move(sessionId));
  }
  asio::awaitable<DeleteEntryResponseDto> deleteItem(FileRootDto root, FileEntryDto entry,
                                                     std::optional<std::string> token) override {
    return inner_->deleteItem(std::move(root), std::move(entry), std::move(token));
  }
  asio::awaitable<FileEntryDto> renameItem(FileRootDto root, FileEntryDto entry,
                                           std::string newName) override {
    return inner_->renameItem(std::move(root), std::move(entry), std::move(newName));
  }

 private:
  std::shared_ptr<UploadDestination> inner_;
};

std::vector<std::string> fileNamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class UploadTwoCoresTest : public ::testing::Test {
 protected:
  // One pair of cores for the suite: pairing is not what these tests look at.
  static void SetUpTestSuite() { cores_ = new TransferCores(); }
  static void TearDownTestSuite() {
    delete cores_;
    cores_ = nullptr;
  }

  TransferCores& cores() { return *cores_; }
  testing::AppCore& client() { return cores_->client; }

  std::shared_ptr<UploadQueue> makeQueue(std::shared_ptr<UploadDestination> destination,
                                         const FileRootDto& root, const std::string& folder,
                                         std::vector<UploadSourcePtr> sources) {
    return client().sync([&] {
      return std::make_shared<UploadQueue>(client().loop.executor(), std::move(destination), root,
                                           folder, true, std::move(sources), client().ui,
                                           keepAwake);
    });
  }
  std::shared_ptr<UploadQueue> makeQueue(std::shared_ptr<UploadDestination> destination,
                                         const std::string& folder,
                                         std::vector<UploadSourcePtr> sources) {
    std::filesystem::create_directories(cores().share / folder);
    return makeQueue(std::move(destination), cores().root(), folder, std::move(sources));
  }
  std::shared_ptr<UploadQueue> makeQueue(const std::string& folder,
                                         std::vector<UploadSourcePtr> sources) {
    return makeQueue(uploadDestinationOf(cores().opened.source), folder, std::move(sources));
  }
  void start(const std::shared_ptr<UploadQueue>& queue) {
    client().sync([&] {
      spawnDetached(client().loop.executor(), "a test's coroutine", queue->start());
      return 0;
    });
  }
  bool settled(const std::shared_ptr<UploadQueue>& queue) {
    // The run has ended when it has given back its keep-awake hold.
    return eventually(client(), [&] {
      return !queue->state().hasActiveUploads() && queue->state().keepAwakeCount == 0;
    });
  }
  std::vector<UploadItemStatus> statuses(const std::shared_ptr<UploadQueue>& queue) {
    return client().sync([&] {
      std::vector<UploadItemStatus> out;
      for (const auto& item : queue->state().items) out.push_back(item->status);
      return out;
    });
  }
  // This device opened as a file source, with `folder` shared as its root.
  std::pair<OpenedFileSource, FileRootDto> thisDeviceSharing(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto rootId = client().shareFolder(folder);
    auto opened = client().onLoop(openThisDeviceSource(client().container));
    for (const auto& root : opened.roots) {
      if (root.id == rootId) return {opened, root};
    }
    throw std::runtime_error("this device does not list " + folder.string());
  }
  void resetProbe() {
    cores().onHost([&] {
      auto& probe = *cores().probe;
      probe.maxReceiving = probe.receiving;
      probe.startedUploads = 0;
      return 0;
    });
  }
  testing::HostProbe probe() {
    return cores().onHost([&] { return *cores().probe; });
  }
  bool hostIsIdle() {
    return cores().onHost([&] {
      auto& sessions = cores().host.container.read(uploadSessionsProvider);
      return sessions.sessionCount() == 0 && sessions.reservationCount() == 0;
    });
  }

  // Starts the queue, waits until `receiving` of its files arrive at the host at once,
  // cancels their session there as the receiving user would, lets the sources go on and
  // waits for the run to end; `session` is the canceled session.
  void receiverCancelsWhileReceiving(const std::shared_ptr<UploadQueue>& queue, const Gate& gate,
                                     int receiving, std::optional<std::string>& session) {
    start(queue);
    ASSERT_TRUE(eventually(cores().host, [&] { return cores().probe->receiving == receiving; }));
    session = client().sync([&] { return queue->state().sessionId; });
    ASSERT_TRUE(session);
    const bool canceled = cores().host.onLoop(
        cores().host.container.read(uploadSessionsProvider).cancelUploadSession(*session));
    EXPECT_TRUE(canceled);
    gate->open.store(true);
    ASSERT_TRUE(settled(queue));
    EXPECT_TRUE(client().sync([&] { return queue->state().receiverCanceled; }));
  }

  void uploadTenWithOneConflictQuestion(std::shared_ptr<UploadDestination> destination,
                                        const FileRootDto& root, const std::filesystem::path& base,
                                        const std::string& folder, bool replace);

  std::shared_ptr<KeepAwake> keepAwake = std::make_shared<KeepAwake>(nullptr);
  static TransferCores* cores_;
};

TransferCores* UploadTwoCoresTest::cores_ = nullptr;

// Ten held files into `base`/`folder`, three of whose names are taken: one question, the
// Part's four workers streaming at once and no fifth, and the files as the answer wants them.
void UploadTwoCoresTest::uploadTenWithOneConflictQuestion(
    std::shared_ptr<UploadDestination> destination, const FileRootDto& root,
    const std::filesystem::path& base, const std::string& folder, bool replace) {
  const std::vector<std::string> taken{"f1.txt", "f4.txt", "f8.txt"};
  std::filesystem::create_directories(base / folder);
  for (const auto& name : taken) testing::writeFile(base / folder / name, "old");
  const int questionsBefore = client().ui->countOf("showUploadConflictDialog");
  client().ui->queueUploadConflict(replace);
  auto gate = closedGate();
  auto queue = makeQueue(std::move(destination), root, folder, gatedFiles(folder, gate));
  EXPECT_EQ(client().sync([&] { return queue->uploadWorkerCount(queue->state().items); }),
            kMaxUploadWorkers);
  start(queue);

  ASSERT_TRUE(eventually(client(), [&] { return gate->streaming.load() == kMaxUploadWorkers; }));
  std::this_thread::sleep_for(kOverlapWatch);
  EXPECT_EQ(gate->maxStreaming.load(), kMaxUploadWorkers);
  EXPECT_EQ(keepAwake->count(), 1);
  gate->open.store(true);
  ASSERT_TRUE(settled(queue));

  EXPECT_EQ(gate->maxStreaming.load(), kMaxUploadWorkers);
  EXPECT_EQ(client().ui->countOf("showUploadConflictDialog"), questionsBefore + 1);
  EXPECT_EQ(client().ui->calls().back().text, "f1.txt\nf4.txt\nf8.txt");
  EXPECT_EQ(statuses(queue),
            std::vector<UploadItemStatus>(kUploadFiles, UploadItemStatus::uploaded));
  EXPECT_EQ(keepAwake->count(), 0);
  const auto results = client().sync([&] {
    std::vector<FileEntryDto> entries;
    for (const auto& item : queue->state().items) entries.push_back(*item->result);
    return entries;
  });
  for (int i = 0; i < kUploadFiles; ++i) {
    EXPECT_EQ(readFile(base / results[i].relativePath), contentOf(folder, i))
        << results[i].relativePath;
  }
  const auto names = fileNamesIn(base / folder);
  if (replace) {
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kUploadFiles));
  } else {
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kUploadFiles) + taken.size());
    for (const auto& name : taken) EXPECT_EQ(readFile(base / folder / name), "old");
    for (int i : {1, 4, 8}) EXPECT_NE(results[i].name, "f" + std::to_string(i) + ".txt");
  }
}

TEST_F(UploadTwoCoresTest, TenFilesWithFourWorkersAndOneConflictQuestionReplaceOrKeepBoth) {
  for (const bool replace : {true, false}) {
    const std::string folder = replace ? "replace" : "keep";
    SCOPED_TRACE(folder);
    resetProbe();
    uploadTenWithOneConflictQuestion(uploadDestinationOf(cores().opened.source), cores().root(),
                                     cores().share, folder, replace);
    // The host received four at once, never more, and kept nothing of the session.
    EXPECT_EQ(probe().maxReceiving, kMaxUploadWorkers);
    EXPECT_TRUE(eventually(cores().host, [&] {
      auto& sessions = cores().host.container.read(uploadSessionsProvider);
      return sessions.sessionCount() == 0 && sessions.reservationCount() == 0;
    }));
  }
}

// Two runs into one folder at once, eight workers committing side by side, every name taken
// by a file already there and by the other run: Keep both gives each file a name of its own
// and every file arrives whole under it, the old files untouched.
TEST_F(UploadTwoCoresTest, TwoRunsAtOnceIntoOneFolderKeepBothGiveEveryFileItsOwnName) {
  const std::string folder = "both";
  std::filesystem::create_directories(cores().share / folder);
  for (int i = 0; i < kUploadFiles; ++i) {
    testing::writeFile(cores().share / folder / ("f" + std::to_string(i) + ".txt"), "old");
  }
  client().ui->queueUploadConflict(false);
  client().ui->queueUploadConflict(false);
  auto gate = closedGate();
  gate->open.store(true);
  const std::vector<std::string> tags{"first", "second"};
  std::vector<std::shared_ptr<UploadQueue>> queues;
  for (const auto& tag : tags) queues.push_back(makeQueue(folder, gatedFiles(tag, gate)));
  for (const auto& queue : queues) start(queue);
  std::set<std::string> names;
  for (std::size_t q = 0; q < queues.size(); ++q) {
    ASSERT_TRUE(settled(queues[q]));
    EXPECT_EQ(statuses(queues[q]),
              std::vector<UploadItemStatus>(kUploadFiles, UploadItemStatus::uploaded));
    const auto results = client().sync([&] {
      std::vector<FileEntryDto> entries;
      for (const auto& item : queues[q]->state().items) entries.push_back(*item->result);
      return entries;
    });
    for (int i = 0; i < kUploadFiles; ++i) {
      EXPECT_NE(results[i].name, "f" + std::to_string(i) + ".txt");
      EXPECT_TRUE(names.insert(results[i].name).second) << results[i].name;
      EXPECT_EQ(readFile(cores().share / results[i].relativePath), contentOf(tags[q], i))
          << results[i].relativePath;
    }
  }
  EXPECT_EQ(fileNamesIn(cores().share / folder).size(), 3u * kUploadFiles);
  for (int i = 0; i < kUploadFiles; ++i) {
    EXPECT_EQ(readFile(cores().share / folder / ("f" + std::to_string(i) + ".txt")), "old");
  }
  EXPECT_TRUE(eventually(cores().host, [&] {
    auto& sessions = cores().host.container.read(uploadSessionsProvider);
    return sessions.sessionCount() == 0 && sessions.reservationCount() == 0;
  }));
}

TEST_F(UploadTwoCoresTest, TheSameUploadIntoThisDevice) {
  const auto own = client().home / "own";
  const auto [opened, root] = thisDeviceSharing(own);
  for (const bool replace : {true, false}) {
    SCOPED_TRACE(replace);
    uploadTenWithOneConflictQuestion(uploadDestinationOf(opened.source), root, own,
                                     replace ? "replace" : "keep", replace);
  }
}

TEST_F(UploadTwoCoresTest, ReceiverCancelMarksTheRestAndRetryingThemUploadsAll) {
  resetProbe();
  auto gate = closedGate();
  auto queue = makeQueue("receiver", gatedFiles("receiver", gate));
  // The receiving user cancels the whole session while four files are on their way.
  std::optional<std::string> session;
  ASSERT_NO_FATAL_FAILURE(receiverCancelsWhileReceiving(queue, gate, 4, session));
  EXPECT_EQ(statuses(queue),
            std::vector<UploadItemStatus>(kUploadFiles, UploadItemStatus::canceled));
  const auto errors = client().sync([&] {
    int count = 0;
    for (const auto& item : queue->state().items) count += item->error ? 1 : 0;
    return count;
  });
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(probe().startedUploads, kMaxUploadWorkers);  // no worker took another file
  EXPECT_TRUE(hostIsIdle());
  EXPECT_TRUE(fileNamesIn(cores().share / "receiver").empty());
  EXPECT_EQ(keepAwake->count(), 0);

  // Sent again as a run of their own: a new session, and every file arrives.
  auto again = client().sync([&] { return queue->state().items; });
  client().onLoop(queue->runUploads(again));
  EXPECT_FALSE(client().sync([&] { return queue->state().receiverCanceled; }));
  EXPECT_NE(client().sync([&] { return queue->state().sessionId; }), session);
  EXPECT_EQ(statuses(queue),
            std::vector<UploadItemStatus>(kUploadFiles, UploadItemStatus::uploaded));
  for (int i = 0; i < kUploadFiles; ++i) {
    EXPECT_EQ(readFile(cores().share / "receiver" / ("f" + std::to_string(i) + ".txt")),
              contentOf("receiver", i));
  }
}

TEST_F(UploadTwoCoresTest, ReceiverCancelWhileEveryFileIsSendingEndsThemCanceled) {
  resetProbe();
  auto gate = closedGate();
  auto sources = gatedFiles("sending", gate);
  sources.resize(3);
  auto queue = makeQueue("sending", std::move(sources));
  std::optional<std::string> session;
  ASSERT_NO_FATAL_FAILURE(receiverCancelsWhileReceiving(queue, gate, 3, session));
  EXPECT_EQ(statuses(queue), std::vector<UploadItemStatus>(3, UploadItemStatus::canceled));
  EXPECT_TRUE(hostIsIdle());
  EXPECT_TRUE(fileNamesIn(cores().share / "sending").empty());
}

TEST_F(UploadTwoCoresTest, CancelDuringPrepareUploadsNothingAndLeavesNoSessionOnTheHost) {
  resetProbe();
  auto held = std::make_shared<HeldPrepare>(uploadDestinationOf(cores().opened.source));
  auto gate = closedGate();
  gate->open.store(true);
  auto queue = makeQueue(held, "prepare", gatedFiles("prepare", gate));
  start(queue);
  // The host has granted the session; the answer has not reached the queue yet.
  ASSERT_TRUE(eventually(client(), [&] { return held->granted.load() == 1; }));
  EXPECT_FALSE(hostIsIdle());
  client().sync([&] {
    queue->cancelAllUploads();
    return 0;
  });
  held->hold.store(false);
  ASSERT_TRUE(settled(queue));
  EXPECT_TRUE(eventually(cores().host, [&] {
    auto& sessions = cores().host.container.read(uploadSessionsProvider);
    return sessions.sessionCount() == 0 && sessions.reservationCount() == 0;
  }));
  EXPECT_EQ(statuses(queue),
            std::vector<UploadItemStatus>(kUploadFiles, UploadItemStatus::canceled));
  EXPECT_EQ(probe().startedUploads, 0);
  EXPECT_TRUE(fileNamesIn(cores().share / "prepare").empty());
  EXPECT_EQ(keepAwake->count(), 0);
}

// A run larger than one prepare's body and one session's file count: the names in order,
// taken from `name(i)`, each with its own small content.
std::string smallContent(const std::string& tag, int index) {
  return tag + " " + std::to_string(index) + "\n";
}

std::vector<UploadSourcePtr> smallFiles(const std::string& tag, int count,
                                        const std::function<std::string(int)>& name,
                                        const std::function<Gate(int)>& gateOf) {
  std::vector<UploadSourcePtr> sources;
  for (int i = 0; i < count; ++i) {
    sources.push_back(gatedSource(name(i), smallContent(tag, i), gateOf(i)));
  }
  return sources;
}

std::string numbered(const std::string& prefix, int index, std::size_t width) {
  std::string digits = std::to_string(index);
  digits.insert(0, width - std::min(width, digits.size()), '0');
  return prefix + digits;
}

// Big runs take a while over TLS with four workers.
constexpr std::chrono::milliseconds kBigRunPatience{120'000};

TEST_F(UploadTwoCoresTest, BigRunsArriveWholeWithOneConflictQuestion) {
  struct Case {
    std::string folder;
    int files;
    std::function<std::string(int)> name;
    std::vector<int> taken;  // indices whose names exist already
  };
  const auto shortName = [](int i) { return numbered("m", i, 4) + ".txt"; };
  // About 200 bytes a name: the metadata of 700 files is over three times one body.
  const auto longName = [](int i) { return numbered("L", i, 4) + std::string(190, 'x') + ".txt"; };
  const std::vector<Case> cases{
      {"many", 2500, shortName, {}},
      {"long", 700, longName, {3, 650}},
  };
  auto open = closedGate();
  open->open.store(true);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.folder);
    std::filesystem::create_directories(cores().share / test.folder);
    for (int i : test.taken) testing::writeFile(cores().share / test.folder / test.name(i), "old");
    const int questionsBefore = client().ui->countOf("showUploadConflictDialog");
    if (!test.taken.empty()) client().ui->queueUploadConflict(true);
    auto queue = makeQueue(
        test.folder, smallFiles(test.folder, test.files, test.name, [&](int) { return open; }));
    start(queue);
    ASSERT_TRUE(eventually(
        client(),
        [&] { return !queue->state().hasActiveUploads() && queue->state().keepAwakeCount == 0; },
        kBigRunPatience));
    EXPECT_EQ(statuses(queue),
              std::vector<UploadItemStatus>(test.files, UploadItemStatus::uploaded));
    const int questions = test.taken.empty() ? 0 : 1;
    EXPECT_EQ(client().ui->countOf("showUploadConflictDialog"), questionsBefore + questions);
    if (questions) {
      std::string asked;
      for (int i : test.taken) asked += (asked.empty() ? "" : "\n") + test.name(i);
      EXPECT_EQ(client().ui->calls().back().text, asked);
    }
    std::vector<std::string> expected;
    for (int i = 0; i < test.files; ++i) expected.push_back(test.name(i));
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(fileNamesIn(cores().share / test.folder), expected);
    for (int i = 0; i < test.files; ++i) {
      ASSERT_EQ(readFile(cores().share / test.folder / test.name(i)), smallContent(test.folder, i))
          << test.name(i);
    }
    EXPECT_TRUE(eventually(cores().host, [&] {
      auto& sessions = cores().host.container.read(uploadSessionsProvider);
      return sessions.sessionCount() == 0 && sessions.reservationCount() == 0;
    }));
  }
}

TEST_F(UploadTwoCoresTest, CancelInTheSecondSessionCancelsTheRest) {
  constexpr int kFiles = 1200;
  const int firstSession = static_cast<int>(kUploadSessionFileCap);
  auto open = closedGate();
  open->open.store(true);
  auto held = closedGate();
  const auto name = [](int i) { return numbered("c", i, 4) + ".txt"; };
  std::filesystem::create_directories(cores().share / "cancel");
  auto queue = makeQueue("cancel", smallFiles("cancel", kFiles, name, [&](int i) {
                           return i < firstSession ? open : held;
                         }));
  start(queue);
  // The first session's files are in; the second session's first four are on their way.
  ASSERT_TRUE(eventually(
      client(), [&] { return held->streaming.load() == kMaxUploadWorkers; }, kBigRunPatience));
  client().sync([&] {
    queue->cancelAllUploads();
    return 0;
  });
  held->open.store(true);
  ASSERT_TRUE(settled(queue));
  auto expected = std::vector<UploadItemStatus>(firstSession, UploadItemStatus::uploaded);
  expected.resize(kFiles, UploadItemStatus::canceled);
  EXPECT_EQ(statuses(queue), expected);
  EXPECT_TRUE(eventually(cores().host, [&] {
    auto& sessions = cores().host.container.read(uploadSessionsProvider);
    return sessions.sessionCount() == 0 && sessions.reservationCount() == 0;
  }));
  EXPECT_EQ(keepAwake->count(), 0);
  // Once the host dropped the canceled session, only the first session's files are left.
  EXPECT_EQ(fileNamesIn(cores().share / "cancel").size(), static_cast<std::size_t>(firstSession));
}

// Neither the host's reply nor the queue's next file waits for a history store; files sent
// four at once make those stores a burst. With the pause between a burst's stores stretched to
// an hour on both cores, the uploads still end; once the pause is back, every file is in both
// histories, in the order the files were stored.
TEST_F(UploadTwoCoresTest, FilesSentAtOnceNeverWaitForTheHistorysStore) {
  constexpr int kFiles = 24;
  constexpr std::chrono::milliseconds kPatience{60'000};
  struct Stretched {
    std::vector<testing::AppCore*> cores;
    void set(std::chrono::milliseconds interval) {
      for (auto* core : cores) {
        core->sync([&] {
          core->container.read(historyStoreProvider).setBurstInterval(interval);
          return 0;
        });
      }
    }
    ~Stretched() { set(kHistoryBurstStoreInterval); }
  } stretched{{&cores().host, &client()}};
  stretched.set(std::chrono::hours(1));

  const auto own = client().home / "own-burst";
  const auto [thisDevice, ownRoot] = thisDeviceSharing(own);
  struct Case {
    const char* name;
    std::shared_ptr<FileSource> source;
    FileRootDto root;
    std::filesystem::path base;
    std::vector<testing::AppCore*> recorders;  // whose history holds each file
  };
  const std::vector<Case> cases{
      {"to the host",
       cores().opened.source,
       cores().root(),
       cores().share,
       {&client(), &cores().host}},
      {"into this device", thisDevice.source, ownRoot, own, {&client()}},
  };
  auto open = closedGate();
  open->open.store(true);
  const auto name = [](int i) { return numbered("h", i, 2) + ".txt"; };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string folder = "burst";
    std::filesystem::create_directories(test.base / folder);
    // The order in which the queue heard of each stored file.
    auto stored = std::make_shared<std::vector<std::string>>();
    UploadQueue::UploadedCallback heard = [stored](FileEntryDto entry,
                                                   UploadSourcePtr) -> asio::awaitable<void> {
      stored->push_back(entry.relativePath);
      co_return;
    };
    auto queue = client().sync([&] {
      return std::make_shared<UploadQueue>(
          client().loop.executor(), uploadDestinationOf(test.source), test.root, folder, true,
          smallFiles(folder, kFiles, name, [&](int) { return open; }), client().ui, keepAwake,
          heard);
    });
    start(queue);
    ASSERT_TRUE(eventually(
        client(),
        [&] { return !queue->state().hasActiveUploads() && queue->state().keepAwakeCount == 0; },
        kPatience));
    EXPECT_EQ(statuses(queue), std::vector<UploadItemStatus>(kFiles, UploadItemStatus::uploaded));
    stretched.set(kHistoryBurstStoreInterval);
    for (auto* core : test.recorders) {
      // Newest first, as the store keeps them.
      const auto recorded = [&] {
        std::vector<std::string> paths;
        for (const auto& entry : core->container.read(historyStoreProvider).state()) {
          if (entry.action == RecentFileAction::upload && entry.rootId == test.root.id &&
              entry.relativePath.starts_with(folder + "/")) {
            paths.push_back(entry.relativePath);
          }
        }
        return paths;
      };
      ASSERT_TRUE(eventually(
          *core, [&] { return recorded().size() == static_cast<std::size_t>(kFiles); }, kPatience))
          << core->name;
      auto paths = core->sync(recorded);
      std::reverse(paths.begin(), paths.end());
      const auto order = client().sync([&] { return *stored; });
      if (core == &client()) {
        // This side records each file as its reply comes, in that order.
        EXPECT_EQ(paths, order);
      } else {
        // The host records in the order it committed, which four connections may answer in
        // another order.
        EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
                  std::set<std::string>(order.begin(), order.end()));
      }
    }
    stretched.set(std::chrono::hours(1));
  }
}

}  // namespace
}  // namespace qv
