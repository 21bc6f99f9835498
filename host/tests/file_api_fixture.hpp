/*
 * Lets a test drive the file API over real connections from its own thread. The constructor fills
 * the container with overrides, starts the loop, registers a peer and a root through it and only
 * then starts the server, whose port the clients use. State that lives on the loop is reached
 * through onLoop and onLoopSync, which block until the work is done. The destructor takes things
 * down in the opposite order and deletes the home folder last.
 */
#pragma once
// A real HTTPS server carrying the file API on an app loop, over a temporary home with one
// shared folder, one paired peer and scripted stand-ins for the hidden attribute and the
// history store; plus clients that stream replies.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "host/file_api_frame.hpp"
#include "host/history_sink.hpp"
#include "host/host_services.hpp"
#include "host/shared_root_file_system.hpp"
#include "host/tests/support/host_test_support.hpp"
#include "host/trusted_devices.hpp"
#include "platform/async/app_loop.hpp"
#include "platform/http/client.hpp"
#include "platform/http/router.hpp"
#include "platform/http/server.hpp"
#include "platform/prefs/preference_store.hpp"
#include "platform/protocol/routes.hpp"
#include "records/persistence_service.hpp"
#include "records/settings_notifier.hpp"

namespace qv::fileapi_test {

namespace fs = std::filesystem;
using testing::TestIdentity;

// Dot-files are hidden, as the Linux host answers the native channel.
class DotFileHidden : public HiddenFileQuery {
 public:
  // Only the last name counts: "/a/.b" is hidden, "/a/.b/c" is not.
  asio::awaitable<bool> isHidden(std::string localPath) override {
    co_return fs::path(localPath).filename().string().starts_with(".");
  }
  asio::awaitable<std::set<std::string>> hiddenNames(std::string folderPath) override {
    std::set<std::string> names;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty loop and so no names,
    // instead of an exception from the constructor.
    for (const auto& entry : fs::directory_iterator(folderPath, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".")) names.insert(name);
    }
    co_return names;
  }
};

// Collects history entries in memory. The handlers add them from a coroutine while the test reads
// them from its own thread, hence the mutex.
class RecordingHistory : public HistorySink {
 public:
  asio::awaitable<void> addHistoryEntry(RecentFileEntry entry, HistoryPace) override {
    // While held, the write waits (without holding up the loop) until let go.
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Looks at the flag again every 5 ms, so an entry appears shortly after held is cleared. The
    // mutex is taken only after this loop, so it is never held across a suspension.
    while (held) {
      timer.expires_after(std::chrono::milliseconds(5));
      co_await timer.async_wait(asio::use_awaitable);
    }
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    co_return;
  }
  // Answers a copy made under the lock, so the caller can go through it while further entries are
  // added.
  std::vector<RecentFileEntry> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecentFileEntry> entries_;

 public:
  // Atomic because a test may flip it while the waiting coroutine reads it on another thread.
  std::atomic<bool> held{false};
};

// Creates missing parent folders and replaces an existing file; without content the file is left
// empty. Binary mode keeps the bytes and the size exactly as given.
inline void writeFile(const fs::path& path, std::string_view content = {}) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

struct FixtureOptions {
  FolderReaderFactory readFolder;  // none: readdir
  bool protectHome = false;        // the home folder stands for the application's data
};

// The limiters' clock, frozen unless a test moves it.
struct TestClock {
  // One offset for the whole process: what one test sets is still there for the next fixture
  // unless it is put back.
  static std::atomic<std::int64_t>& offsetMs() {
    static std::atomic<std::int64_t> offset{0};
    return offset;
  }
  // The starting point is taken at the first call and kept, so real time does not count. With an
  // offset of 1500 each call answers start plus 1.5 seconds.
  static RateLimiter::Clock::time_point now() {
    static const auto start = RateLimiter::Clock::now();
    return start + std::chrono::milliseconds(offsetMs().load());
  }
};

class FileApiFixture {
 public:
  static constexpr const char* kRootId = "root-1";
  static constexpr const char* kPairId = "pair-of-peer";

  explicit FileApiFixture(FixtureOptions options = {}) {
    static int counter = 0;
    // The process id separates test programs running side by side, the counter separates fixtures
    // within one. The second fixture of process 4242 gets qv_fileapi_4242_2.
    home = fs::temp_directory_path() /
           ("qv_fileapi_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
    // A process id can come round again, so leftovers of an earlier run under the same name are
    // cleared first.
    fs::remove_all(home);
    shared = home / "shared";
    fs::create_directories(shared);
    store = FilePreferenceStore::open(home / "prefs" / FilePreferenceStore::kFileName);
    persistence = std::make_shared<PersistenceService>(store, nullptr);
    container.override(persistenceProvider, persistence);
    // Both callbacks hold their own share of the store, so they do not depend on the fixture's
    // member.
    auto storage = TrustedDevicesStorage{
        [store = store] { return store->getStringList(kTrustedDevicesKey); },
        [store = store](std::vector<std::string> texts) -> asio::awaitable<void> {
          std::string key(kTrustedDevicesKey);
          co_await store->setStringList(std::move(key), std::move(texts));
        }};
    container.override(trustedDevicesProvider, std::make_shared<TrustedDevicesNotifier>(storage));
    container.override(hostServicesProvider, std::shared_ptr<HostServices>(services));
    container.override(hiddenFileQueryProvider, std::shared_ptr<HiddenFileQuery>(hidden));
    container.override(historySinkProvider, std::shared_ptr<HistorySink>(history));
    auto fsServices = std::make_shared<FileSystemServices>();
    fsServices->hidden = hidden;
    fsServices->locks = std::make_shared<PathLockTable>();  // one table, as the application's
    fsServices->readFolder = options.readFolder;
    // The protected path is home/appdata, beside the shared folder; the fixture does not create
    // it.
    if (options.protectHome) fsServices->protectedFolders.push_back(home / "appdata");
    fsServices->pool = &loop.pool();
    container.override(fileSystemServicesProvider, fsServices);
    FileApiHandlers::Options handlerOptions;
    handlerOptions.now = &TestClock::now;
    container.override(fileApiHandlersProvider,
                       std::make_shared<FileApiHandlers>(container, handlerOptions));
    // Must run before the calls below, which block on futures that only the running loop
    // completes.
    loop.start();

    // The address is the loopback one that the test clients come from, and the fingerprint belongs
    // to the identity get uses by default.
    peer = FavoriteDevice{kPairId, testing::peerIdentity().fingerprint, "127.0.0.1", 0, "Peer"};
    peer.editedAlias = "My Peer";
    setDevices({peer});
    setRoots({SharedRoot{kRootId, "Shared", shared.string(), DateTime::nowUtc(), std::nullopt}});
    startServer();
  }

  ~FileApiFixture() {
    // The server is stopped and destroyed on the loop it runs on, and the wait for it comes before
    // the loop itself is stopped.
    onLoop([this]() -> asio::awaitable<void> {
      server->stop();
      server.reset();
      co_return;
    }());
    loop.stop();
    loop.join();
    // The error code keeps a failed clean-up from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }

  // Runs the task on the loop and blocks the calling thread for its result; an exception in the
  // task is thrown again here. Calling it from the loop would wait for work that the blocked loop
  // cannot do.
  template <class T>
  T onLoop(asio::awaitable<T> task) {
    return asio::co_spawn(loop.executor(), std::move(task), asio::use_future).get();
  }
  void onLoop(asio::awaitable<void> task) {
    asio::co_spawn(loop.executor(), std::move(task), asio::use_future).get();
  }
  template <class F>
  auto onLoopSync(F fn) {
    // The coroutine uses fn and the lambda's captures by reference, which holds because onLoop
    // returns only after it has finished.
    return onLoop([&]() -> asio::awaitable<decltype(fn())> { co_return fn(); }());
  }

  // Publishes to the settings state alone; the preference store is not written.
  void setRoots(std::vector<SharedRoot> roots) {
    onLoopSync([&] {
      container.read(settingsProvider).publishSharedRoots(roots);
      return 0;
    });
  }
  void setDevices(std::vector<FavoriteDevice> devices) {
    for (auto& device : devices) {
      // Each action is waited for before the next is sent, so the devices are stored in the order
      // given.
      onLoop(container.read(trustedDevicesProvider).dispatch(UpsertTrustedDeviceAction{device}));
    }
  }
  void setShowHidden(bool show) {
    onLoop(container.read(settingsProvider).setShowHiddenFiles(show));
  }
  // The object keeps the show-hidden setting of this moment, so call setShowHidden first or ask
  // for a new one afterwards.
  SharedRootFileSystem fileSystem() {
    return *onLoopSync(
        [&] { return std::make_shared<SharedRootFileSystem>(fileSystemFromSettings(container)); });
  }

  // "/kavrel/quorvane/files/<route>?pairId=...&rootId=root-1&<extra>"
  static std::string target(std::string_view route, std::string_view extra = {},
                            std::string_view pairId = kPairId) {
    std::string t = std::string(qv::route::kFilesPrefix) + std::string(route) +
                    "?pairId=" + std::string(pairId) + "&rootId=" + kRootId;
    // The extra text is appended as it stands, so the caller escapes it: a folder "a b" is passed
    // as path=a%20b.
    if (!extra.empty()) t += "&" + std::string(extra);
    return t;
  }

  testing::Reply get(const std::string& target, const std::string& method = "GET",
                     const TestIdentity* client = &testing::peerIdentity()) {
    return testing::httpsRequest(port, method, target, {}, client);
  }

  fs::path home;
  fs::path shared;
  // Declared before the container and so destroyed after it, because the file system services in
  // there keep a bare pointer to this loop's pool.
  AppLoop loop;
  ProviderContainer container;
  std::shared_ptr<FilePreferenceStore> store;
  std::shared_ptr<PersistenceService> persistence;
  std::shared_ptr<testing::FakeHostServices> services =
      std::make_shared<testing::FakeHostServices>();
  std::shared_ptr<DotFileHidden> hidden = std::make_shared<DotFileHidden>();
  std::shared_ptr<RecordingHistory> history = std::make_shared<RecordingHistory>();
  std::shared_ptr<http::Router> router = std::make_shared<http::Router>();
  std::unique_ptr<http::Server> server;
  FavoriteDevice peer;
  int port = 0;

 private:
  void startServer() {
    onLoopSync([this] {
      // Routes and the address test are in place before start, so the first connection already
      // meets both.
      container.read(fileApiHandlersProvider).registerFileRoutes(*router, loop.executor());
      server = std::make_unique<http::Server>(
          loop.executor(), http::makeServerTlsContext(testing::hostIdentity().pem), router);
      TrustedDevicesNotifier& trusted = container.read(trustedDevicesProvider);
      server->setPairedAddressTest(
          [&trusted](const asio::ip::address& address) { return trusted.hasDeviceAt(address); });
      // Port 0 lets the system pick a free one, which is why the real number is read back only
      // after start.
      server->start("127.0.0.1", 0);
      port = server->port();
      return 0;
    });
  }
};

// GETs `target` and hands the body to `sink` piece by piece; `sink` answering false closes
// the connection at once. Answers the status.
inline int streamGet(int port, const std::string& target,
                     const std::function<bool(std::span<const unsigned char>)>& sink,
                     const TestIdentity& client = testing::peerIdentity()) {
  // A private context run by the calling thread carries this client, so a slow sink holds up this
  // thread and not the server's loop.
  asio::io_context io;
  auto tls = http::makeClientTlsContext(&client.pem);
  auto future = asio::co_spawn(
      io,
      [&]() -> asio::awaitable<int> {
        http::HttpsConnection connection(io.get_executor(), tls);
        const std::string address = "127.0.0.1";
        co_await connection.connect(address, static_cast<std::uint16_t>(port),
                                    std::chrono::seconds(5), nullptr);
        http::ClientRequest request{"GET", target, {}};
        co_await connection.send(request, {}, std::chrono::seconds(5));
        auto head = co_await connection.readHead(std::chrono::seconds(30));
        // Each piece is at most 1 MiB. The buffer is reused, so the sink must copy what it wants
        // to keep beyond its call.
        std::vector<unsigned char> buffer(1 << 20);
        for (;;) {
          const std::size_t n = co_await connection.readBody(buffer, std::chrono::seconds(30));
          if (n == 0) break;
          if (!sink(std::span<const unsigned char>(buffer.data(), n))) break;
        }
        // Reached at the end of the body as well as after a refusal by the sink, so the status is
        // answered even for a reply cut short.
        connection.close();
        co_return head.status;
      },
      asio::use_future);
  // Returns once the coroutine has ended; only then can the future give the status or throw the
  // coroutine's exception.
  io.run();
  return future.get();
}

}  // namespace qv::fileapi_test
