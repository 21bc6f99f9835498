/*
 * Serves the change and upload routes and gives tests the client side of them: JSON posts, whole
 * upload bodies, and streamed ones that can be cut midway. An upload goes from prepare() through
 * parsePrepared(), which yields the session id and tokens, to content() or streamContent().
 * Requests run on the calling thread, while queries about sessions are sent to the app loop and
 * waited for. HeldFolderLock keeps one folder locked so that a test can arrange events while other
 * work waits for that folder.
 */
#pragma once
// The file API fixture with the change and upload routes installed, a scripted recycle
// bin, a recording incoming-transfer view and a wall clock the tests move.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <future>
#include <mutex>
#include <thread>

#include "host/file_change_handlers.hpp"
#include "host/tests/file_api_fixture.hpp"
#include "host/upload_sessions.hpp"
#include "platform/protocol/routes.hpp"

namespace qv::fileapi_test {

// Records each path before deciding, so refused ones are in calls too. With accept set, the path
// is deleted outright and nothing can be restored from it.
class ScriptedTrash : public TrashService {
 public:
  asio::awaitable<bool> moveToTrash(std::string localPath) override {
    calls.push_back(localPath);
    if (!accept) co_return false;
    std::error_code ec;
    fs::remove_all(localPath, ec);
    co_return true;
  }
  bool accept = true;
  std::vector<std::string> calls;
};

// Turns each call into one line of text, in order of arrival. Lines about a single file carry its
// id but not the transfer's, so a test with several transfers needs distinct file ids to tell them
// apart.
class RecordingIncoming : public IncomingTransfersPort {
 public:
  void startIncomingTransfer(const std::string& id, const Device&,
                             const std::vector<IncomingFileAnnouncement>& files) override {
    // Only the number of files is kept: two files in transfer s1 give "start s1 2".
    note("start " + id + " " + std::to_string(files.size()));
  }
  void addIncomingFiles(const std::string& id,
                        const std::vector<IncomingFileAnnouncement>& files) override {
    note("add " + id + " " + std::to_string(files.size()));
  }
  void markIncomingReceiving(const std::string&, const std::string& fileId, std::int64_t) override {
    note("receiving " + fileId);
  }
  void setIncomingBytes(const std::string&, const std::string& fileId,
                        std::int64_t bytes) override {
    note("bytes " + fileId + " " + std::to_string(bytes));
  }
  void completeIncomingFile(const std::string&, const std::string& fileId) override {
    note("complete " + fileId);
  }
  void failIncomingFile(const std::string&, const std::string& fileId,
                        std::int64_t bytes) override {
    note("fail " + fileId + " " + std::to_string(bytes));
  }
  void removeIncomingTransfer(const std::string& id) override { note("remove " + id); }
  void clearIncomingTransfers() override { note("clear"); }

  // Returns a copy made under the lock, so a caller can go through it while further calls are
  // being recorded.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Matching by prefix lets a test leave out a changing byte count. "bytes f" finds "bytes f 10",
  // but also "bytes f2 10", so end the prefix with a space where ids overlap.
  bool saw(const std::string& prefix) const {
    for (const auto& call : calls()) {
      if (call.starts_with(prefix)) return true;
    }
    return false;
  }

 private:
  void note(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Real UTC time plus an offset, so the clock keeps running between the test's moves; adding
// 60'000'000 puts it one minute ahead. Both functions are static so that now can be passed by
// address, which makes the offset common to the whole process.
struct WallClock {
  static std::atomic<std::int64_t>& offsetMicros() {
    static std::atomic<std::int64_t> offset{0};
    return offset;
  }
  static DateTime now() {
    return DateTime::fromMicroseconds(
        DateTime::nowUtc().microsecondsSinceEpoch() + offsetMicros().load(), true);
  }
};

// Throws when the text is not JSON or its top level is not an object.
inline boost::json::object jsonObject(const std::string& text) {
  return boost::json::parse(text).as_object();
}

class UploadFixture : public FileApiFixture {
 public:
  UploadFixture() {
    // The offset outlives a fixture, so a test that moved it would otherwise shift the time of the
    // next one.
    WallClock::offsetMicros() = 0;
    // The overrides come before the handlers are built from this container, so the handlers find
    // the scripted services there.
    container.override(trashServiceProvider, std::shared_ptr<TrashService>(trash));
    container.override(incomingTransfersPortProvider,
                       std::shared_ptr<IncomingTransfersPort>(incoming));
    // The handlers are built and registered on the loop, and the call waits, so the routes are
    // installed when the constructor returns.
    onLoopSync([this] {
      FileApiHandlers::Options options;
      options.now = &TestClock::now;
      options.wallNow = &WallClock::now;
      handlers = std::make_shared<FileApiHandlers>(container, options);
      installFileChangeRoutes(*handlers);
      installUploadRoutes(*handlers);
      handlers->registerFileRoutes(*router, loop.executor());
      return 0;
    });
    // A second device with its own pair id and certificate, for requests by a known peer that is
    // not the one behind peerIdentity().
    otherPeer = FavoriteDevice{"pair-of-other", testing::otherPeerIdentity().fingerprint,
                               "127.0.0.1", 0, "Other"};
    setDevices({otherPeer});
  }

  // Returns the live object, so call this only from code on the loop. The queries below go there
  // and wait, and are therefore meant for the test thread.
  UploadSessions& sessions() { return container.read(uploadSessionsProvider); }
  // Read through the loop, which owns the sessions.
  bool hasSession(const std::string& id) {
    return onLoopSync([&] { return sessions().hasSession(id); });
  }
  std::size_t sessionCount() {
    return onLoopSync([&] { return sessions().sessionCount(); });
  }
  std::size_t reservationCount() {
    return onLoopSync([&] { return sessions().reservationCount(); });
  }

  // The route is relative to the files prefix, as in "upload/prepare". A null client sends the
  // request without a certificate.
  testing::Reply post(std::string_view route, const boost::json::object& body,
                      const TestIdentity* client = &testing::peerIdentity()) {
    return testing::httpsRequest(port, "POST",
                                 std::string(qv::route::kFilesPrefix) + std::string(route),
                                 boost::json::serialize(body), client);
  }

  // One file {id, name, size} per entry; policies by file id.
  testing::Reply prepare(
      const std::vector<std::tuple<std::string, std::string, std::int64_t>>& files,
      const std::map<std::string, std::string>& policies = {},
      std::optional<std::string> sessionId = std::nullopt, std::string parentPath = "") {
    boost::json::array list;
    for (const auto& [id, name, size] : files) {
      list.push_back(boost::json::object{{"id", id}, {"name", name}, {"size", size}});
    }
    boost::json::object policyMap;
    for (const auto& [id, policy] : policies) policyMap[id] = policy;
    boost::json::object body{{"pairId", kPairId},
                             {"rootId", kRootId},
                             {"parentPath", parentPath},
                             {"files", list},
                             {"conflictPolicies", policyMap}};
    // The key is present either way; without an id its value is an explicit null.
    body["sessionId"] = sessionId ? boost::json::value(*sessionId) : boost::json::value(nullptr);
    return post("upload/prepare", body);
  }

  // The values go into the query as they are, without percent-encoding, so they must not contain
  // characters such as '&' or a space.
  static std::string contentTarget(const std::string& sessionId, const std::string& fileId,
                                   const std::string& token, std::string_view pairId = kPairId) {
    return std::string(route::kFilesPrefix) + "upload/content?pairId=" + std::string(pairId) +
           "&sessionId=" + sessionId + "&fileId=" + fileId + "&token=" + token;
  }

  testing::Reply content(const std::string& sessionId, const std::string& fileId,
                         const std::string& token, const std::string& bytes) {
    return testing::httpsRequest(port, "POST", contentTarget(sessionId, fileId, token), bytes,
                                 &testing::peerIdentity());
  }

  // Sends a body declared as `declared` bytes, giving `send` bytes of it and then either
  // ending (reading the reply) or cutting the connection. Answers the status, 0 when cut.
  int streamContent(const std::string& target, std::uint64_t declared, std::uint64_t send, bool cut,
                    std::function<void()> beforeCut = {}) {
    // The context is local and runs on the calling thread until the coroutine has ended, which is
    // why the lambda may capture everything by reference.
    asio::io_context io;
    auto tls = http::makeClientTlsContext(&testing::peerIdentity().pem);
    auto future = asio::co_spawn(
        io,
        [&]() -> asio::awaitable<int> {
          http::HttpsConnection connection(io.get_executor(), tls);
          const std::string address = "127.0.0.1";
          co_await connection.connect(address, static_cast<std::uint16_t>(port),
                                      std::chrono::seconds(5), nullptr);
          std::uint64_t left = send;
          // Gives the next piece each time it is asked and 0 when nothing is left. For send =
          // 100000 and a buffer of 65536 bytes the answers are 65536, 34464 and 0.
          http::BodyProducer producer =
              [&](std::span<unsigned char> into) -> asio::awaitable<std::size_t> {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, into.size()));
            std::fill_n(into.data(), n, static_cast<unsigned char>('x'));
            left -= n;
            // The cut comes on the request after the last byte was handed over, so beforeCut sees
            // a transfer that has given all of its `send` bytes. The exception leaves sendStreamed
            // and leads to the close below.
            if (n == 0 && cut) {
              if (beforeCut) beforeCut();
              throw std::runtime_error("cut");
            }
            co_return n;
          };
          http::ClientRequest request{"POST", target, {}};
          // Any failure while sending answers 0, including a server that closes early. Errors in
          // connecting or in reading the reply are outside this block and reach the caller through
          // future.get().
          try {
            co_await connection.sendStreamed(request, declared, producer, std::chrono::seconds(10));
          } catch (...) {
            connection.close();
            co_return 0;
          }
          auto head = co_await connection.readHead(std::chrono::seconds(30));
          connection.close();
          co_return head.status;
        },
        asio::use_future);
    io.run();
    return future.get();
  }

  // Sorted because directory iteration has no fixed order. Nothing is filtered out, so a leftover
  // temporary file appears in the result as well.
  std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // These two are created before the constructor's body runs, which passes them to the container.
  // Keeping the concrete types here lets a test script and inspect them.
  std::shared_ptr<ScriptedTrash> trash = std::make_shared<ScriptedTrash>();
  std::shared_ptr<RecordingIncoming> incoming = std::make_shared<RecordingIncoming>();
  std::shared_ptr<FileApiHandlers> handlers;
  FavoriteDevice otherPeer;
};

// Holds the lock of one folder of the shared root, the way an upload's commit or a delete
// holds it, until released; `beforeRelease` runs on the loop while it is still held.
class HeldFolderLock {
 public:
  HeldFolderLock(FileApiFixture& fx, std::string folder, std::function<void()> beforeRelease = {})
      : beforeRelease_(std::move(beforeRelease)) {
    done_ = asio::co_spawn(fx.loop.executor(), hold(fx, std::move(folder)), asio::use_future);
    // Waits until the coroutine reports from inside the lock, so the folder is really held once
    // the constructor returns.
    held_.get_future().wait();
  }
  ~HeldFolderLock() {
    // get() leaves the future invalid, so an earlier release() is not repeated here. Otherwise the
    // destructor waits for the coroutine, which uses this object's members.
    if (done_.valid()) release();
  }
  // Returns only when the lock has been given up and passes on an exception from the coroutine.
  // Call it from outside the loop, since waiting there would stop the coroutine it waits for.
  void release() {
    release_ = true;
    done_.get();
  }

 private:
  asio::awaitable<void> hold(FileApiFixture& fx, std::string folder) {
    const SharedRootFileSystem fs = fileSystemFromSettings(fx.container);
    co_await fs.withPathLock(FileApiFixture::kRootId, folder, [this]() -> asio::awaitable<void> {
      held_.set_value();
      asio::steady_timer timer(co_await asio::this_coro::executor);
      // Polls with a timer instead of blocking, so the loop stays free to serve the requests that
      // run into the lock. The flag is atomic because another thread sets it, and it is noticed
      // after about 5 ms.
      while (!release_) {
        timer.expires_after(std::chrono::milliseconds(5));
        co_await timer.async_wait(asio::use_awaitable);
      }
      if (beforeRelease_) beforeRelease_();
    });
  }

  std::function<void()> beforeRelease_;
  std::promise<void> held_;
  std::atomic<bool> release_{false};
  std::future<void> done_;
};

// Session id and the token and target name of each file of a 200 prepare reply.
struct Prepared {
  std::string sessionId;
  std::map<std::string, std::pair<std::string, std::string>> files;  // id -> token, name
};
// A status other than 200 records a test failure and gives an empty result instead of ending the
// test, so a later files.at() throws for lack of an entry.
inline Prepared parsePrepared(const testing::Reply& reply) {
  EXPECT_EQ(reply.status, 200) << reply.body;
  Prepared prepared;
  if (reply.status != 200) return prepared;
  auto body = jsonObject(reply.body);
  prepared.sessionId = std::string(body["sessionId"].as_string());
  for (const auto& [id, file] : body["files"].as_object()) {
    prepared.files[std::string(id)] = {std::string(file.as_object().at("token").as_string()),
                                       std::string(file.as_object().at("targetName").as_string())};
  }
  return prepared;
}

}  // namespace qv::fileapi_test
