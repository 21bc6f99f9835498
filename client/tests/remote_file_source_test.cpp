// The remote source against a scripted peer: which history each change leaves, and the
// upload sessions it remembers.

#include <gtest/gtest.h>

#include "client/file_source.hpp"
#include "client/tests/support/client_test_support.hpp"
#include "host/history_sink.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response.hpp"

namespace qv {
namespace {

using http::Request;
using http::Response;
using testing::runTask;

// Stores each entry before it may throw, so an attempt that fails still shows up in `entries`. The
// history test counts on this when it expects six entries although the last two records failed.
class RecordingSink final : public HistorySink {
 public:
  asio::awaitable<void> addHistoryEntry(RecentFileEntry entry, HistoryPace) override {
    entries.push_back(entry);
    if (fail) throw std::runtime_error("history store is full");
    co_return;
  }
  std::vector<RecentFileEntry> entries;
  bool fail = false;
};

// Builds the reply body for one file entry, with the same text as its path and its name. The text
// goes in unescaped, so pass plain names without quotes or backslashes.
std::string entryJson(const std::string& path) {
  return R"({"rootId":"r","relativePath":")" + path + R"(","name":")" + path +
         R"(","kind":"file","extension":"","sizeBytes":1,"modifiedMs":1,"mimeType":null})";
}

// `io` is declared before `peer` because the peer keeps a reference to it. Members are destroyed
// in reverse order, so the peer stops its server while the io_context still exists.
struct RemoteFixture : ::testing::Test {
  asio::io_context io;
  ProviderContainer container;
  testing::ScriptedPeer peer{io};
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::string deleteMode = "trash";
  int cancels = 0;
  const FileRootDto root{"r", "Shared", std::nullopt};
  const FileEntryDto file{"r",   "old.txt", "old.txt", FileEntryKind::file,
                          "txt", 1,         1,         std::nullopt};

  RemoteFixture() {
    testing::overridePeerClients(container, testing::clientIdentity());
    // The container gets the sink under its interface type, while the fixture keeps the concrete
    // pointer to read `entries` and set `fail`.
    container.override(historySinkProvider, std::shared_ptr<HistorySink>(sink));
    // The body is captured by value, since the string built here is gone by the time a request
    // arrives.
    auto reply = [](std::string body) {
      return [body](Request&, Response& r) -> asio::awaitable<void> {
        co_await r.send(200, body, "application/json");
      };
    };
    peer.router().post("/kavrel/quorvane/files/folder/create", reply(entryJson("made")));
    peer.router().post("/kavrel/quorvane/files/entry/rename", reply(entryJson("new.txt")));
    // Reads `deleteMode` when the request arrives, not when the route is added, so a test can
    // change the peer's answer between two deletes.
    peer.router().post("/kavrel/quorvane/files/entry/delete",
                       [this](Request&, Response& r) -> asio::awaitable<void> {
                         co_await r.send(
                             200, R"({"deletedPath":"old.txt","mode":")" + deleteMode + R"("})",
                             "application/json");
                       });
    // The reply names two files whatever the request holds, so session s1 has f1 and f2 to wait
    // for even when a test prepares an empty list.
    peer.router().post("/kavrel/quorvane/files/upload/prepare",
                       reply(R"({"sessionId":"s1","files":{"f1":{"token":"t1","targetName":"one"},)"
                             R"("f2":{"token":"t2","targetName":"two"}}})"));
    peer.router().post("/kavrel/quorvane/files/upload/content",
                       [](Request& q, Response& r) -> asio::awaitable<void> {
                         std::vector<unsigned char> buffer(1024);
                         // Reads the body to its end, where a read gives 0, before answering.
                         while (co_await q.body().read(buffer) > 0) {
                         }
                         // The entry sent back carries the file id as its path, so an upload of f2
                         // is recorded with relativePath "f2". The request must have a fileId
                         // parameter, as it is dereferenced unchecked.
                         co_await r.send(200, entryJson(*q.queryParam("fileId")),
                                         "application/json");
                       });
    peer.router().post("/kavrel/quorvane/files/upload/cancel",
                       [this](Request&, Response& r) -> asio::awaitable<void> {
                         ++cancels;
                         co_await r.send(200, "{}", "application/json");
                       });
    peer.start();
  }
  // The device and the favorite both carry the alias "Peer"; only editedAlias says "Desk". A
  // history entry with "Desk" therefore shows that the edited name was the one used.
  RemoteFileSource source() {
    FavoriteDevice favorite = peer.favorite();
    favorite.editedAlias = "Desk";
    return RemoteFileSource(container, peer.device(), favorite);
  }
  asio::awaitable<FileEntryDto> upload(RemoteFileSource& s, std::string sessionId,
                                       std::string fileId) {
    // Yields one byte on the first call and 0 on the next, which ends the body. That matches the
    // size of 1 passed to uploadContent below.
    ByteProducer one =
        [sent = false](std::span<unsigned char> into) mutable -> asio::awaitable<std::size_t> {
      if (sent) co_return 0;
      sent = true;
      into[0] = 'x';
      co_return 1;
    };
    co_return co_await s.uploadContent(nullptr, fileId, "text/plain", {}, sessionId, 1, one, "t");
  }
};

TEST_F(RemoteFixture, ChangesLeaveTheirHistoryAndAFailedRecordDoesNotFailThem) {
  auto s = source();
  runTask(io, s.makeFolder(root, "", "made"));
  runTask(io, s.renameItem(root, file, "new.txt"));
  runTask(io, s.deleteItem(root, file, std::nullopt));
  // The peer now reports a permanent delete. The two deletes should leave different actions:
  // "trash" gives e[2] the action trash, and "permanent" gives e[3] the action delete_.
  deleteMode = "permanent";
  runTask(io, s.deleteItem(root, file, std::string("retry")));
  sink->fail = true;
  // With the sink failing, a change the peer has carried out must still succeed, whereas
  // recordDownload, whose whole job is the record, must pass the error on.
  EXPECT_NO_THROW(runTask(io, s.makeFolder(root, "", "made")));
  EXPECT_THROW(runTask(io, s.recordDownload(root, file)), std::runtime_error);

  // Two folders, one rename, two deletes and one download make six. e[4] is the folder whose
  // record threw.
  ASSERT_EQ(sink->entries.size(), 6u);
  const auto& e = sink->entries;
  EXPECT_EQ(e[0].action, RecentFileAction::createFolder);
  EXPECT_EQ(e[1].action, RecentFileAction::rename);
  EXPECT_EQ(e[1].relativePath, "new.txt");
  EXPECT_EQ(e[1].oldRelativePath, "old.txt");
  EXPECT_EQ(e[2].action, RecentFileAction::trash);
  EXPECT_EQ(e[3].action, RecentFileAction::delete_);
  EXPECT_EQ(e[5].action, RecentFileAction::download);
  for (const auto& entry : e) {
    EXPECT_EQ(entry.direction, RecentFileDirection::outgoing);
    EXPECT_EQ(entry.peerFingerprint, peer.identity().fingerprint);
    EXPECT_EQ(entry.peerAlias, "Desk");
    EXPECT_EQ(entry.rootDisplayName, "Shared");
    EXPECT_EQ(entry.count, 1);
  }
  EXPECT_THROW(runTask(io, s.openItem(root, file)), UnsupportedOperation);
}

TEST_F(RemoteFixture, UploadSessionsAreRememberedUntilTheirLastFile) {
  auto s = source();
  runTask(io, s.prepareUpload(root, "", {}, {}, std::nullopt));
  EXPECT_TRUE(s.knowsUploadSession("s1"));
  // One of the two files is still due after this upload, so the session stays known; the upload of
  // f2 is what ends it.
  runTask(io, upload(s, "s1", "f1"));
  EXPECT_TRUE(s.knowsUploadSession("s1"));
  runTask(io, upload(s, "s1", "f2"));
  EXPECT_FALSE(s.knowsUploadSession("s1"));
  runTask(io, upload(s, "unknown", "f3"));  // stored, but no history for a foreign session
  // Three uploads ran but only f1 and f2 left an entry, because the third named a session this
  // source had not prepared.
  ASSERT_EQ(sink->entries.size(), 2u);
  EXPECT_EQ(sink->entries[0].action, RecentFileAction::upload);
  EXPECT_EQ(sink->entries[1].relativePath, "f2");
  runTask(io, s.cancelUpload("s1"));  // forgotten, yet the peer still hears of it
  EXPECT_EQ(cancels, 1);
}

}  // namespace
}  // namespace qv
