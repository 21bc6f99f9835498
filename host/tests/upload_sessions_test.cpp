#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "host/tests/upload_fixture.hpp"
#include "platform/http/serve_connection.hpp"

namespace qv::fileapi_test {
namespace {

std::vector<std::string> tempFilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".quorvane-")) names.push_back(name);
  }
  return names;
}

std::string codeOf(const testing::Reply& reply) {
  return std::string(jsonObject(reply.body)["code"].as_string());
}
std::string messageOf(const testing::Reply& reply) {
  return std::string(jsonObject(reply.body)["message"].as_string());
}

TEST(UploadSessions, PrepareContentCommit) {
  UploadFixture fx;
  const Prepared p = parsePrepared(fx.prepare({{"f1", "a.txt", 5}, {"f2", "b.bin", 0}}));
  ASSERT_EQ(p.files.size(), 2u);
  EXPECT_EQ(p.files.at("f1").second, "a.txt");
  EXPECT_EQ(tempFilesIn(fx.shared).size(), 2u);  // empty temporaries, hidden from listings
  const auto listing = fx.get(FileApiFixture::target("list", "path="));
  EXPECT_EQ(jsonObject(listing.body)["entries"].as_array().size(), 0u) << listing.body;

  const auto stored = fx.content(p.sessionId, "f1", p.files.at("f1").first, "hello");
  ASSERT_EQ(stored.status, 200) << stored.body;
  EXPECT_EQ(jsonObject(stored.body)["name"].as_string(), "a.txt");
  EXPECT_EQ(UploadFixture::readText(fx.shared / "a.txt"), "hello");
  // The token is spent, and the committed file is no longer open for content.
  EXPECT_EQ(codeOf(fx.content(p.sessionId, "f1", p.files.at("f1").first, "hello")),
            "session-invalid");
  EXPECT_TRUE(fx.hasSession(p.sessionId));
  ASSERT_EQ(fx.content(p.sessionId, "f2", p.files.at("f2").first, "").status, 200);
  // The last file ends the session.
  EXPECT_FALSE(fx.hasSession(p.sessionId));
  EXPECT_EQ(fx.reservationCount(), 0u);
  EXPECT_TRUE(tempFilesIn(fx.shared).empty());
  const auto again = fx.prepare({{"f3", "c.txt", 1}}, {}, p.sessionId);
  EXPECT_EQ(messageOf(again), "Upload session is invalid");
  ASSERT_EQ(fx.history->entries().size(), 2u);
  EXPECT_EQ(fx.history->entries()[0].action, RecentFileAction::upload);
  EXPECT_EQ(fx.history->entries()[0].sizeBytes, 5);
  const auto calls = fx.incoming->calls();
  EXPECT_TRUE(fx.incoming->saw("start " + p.sessionId + " 2"));
  EXPECT_TRUE(fx.incoming->saw("complete f1"));
  EXPECT_EQ(calls.back(), "remove " + p.sessionId);
}

// A small body is received whole and written in its commit's trip; a larger one is gathered in
// blocks that are written while the next ones fill, sized to the file: lengths around the
// whole-body limit, one block and all the blocks in flight arrive whole and in order.
TEST(UploadSessions, EveryLengthAroundTheWriteBlocksArrivesWhole) {
  UploadFixture fx;
  constexpr std::int64_t kBlock = UploadSessions::kWriteBlock;
  constexpr std::int64_t kWhole = UploadSessions::kWholeBodyBytes;
  const std::vector<std::int64_t> sizes{
      1,      4000,       kWhole,     kWhole + 1,     kBlock - 1,
      kBlock, kBlock + 1, 3 * kBlock, 3 * kBlock + 1, 7 * kBlock + 5};
  std::vector<std::tuple<std::string, std::string, std::int64_t>> files;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    files.emplace_back("f" + std::to_string(i), "s" + std::to_string(sizes[i]), sizes[i]);
  }
  const Prepared p = parsePrepared(fx.prepare(files));
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto& [id, name, size] = files[i];
    SCOPED_TRACE(name);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      bytes[at] = static_cast<char>((at * 131 + at / 4093 + i) & 0xff);
    }
    const auto stored = fx.content(p.sessionId, id, p.files.at(id).first, bytes);
    ASSERT_EQ(stored.status, 200) << stored.body;
    EXPECT_TRUE(UploadFixture::readText(fx.shared / name) == bytes);
  }
}

// Content is written from the start of the temporary file, whatever it held before.
TEST(UploadSessions, ContentReplacesBytesLeftInTheTemporaryFile) {
  UploadFixture fx;
  const Prepared p = parsePrepared(fx.prepare({{"f", "a.txt", 2}}));
  const auto temps = tempFilesIn(fx.shared);
  ASSERT_EQ(temps.size(), 1u);
  std::ofstream(fx.shared / temps[0], std::ios::binary) << "stale bytes";
  const auto stored = fx.content(p.sessionId, "f", p.files.at("f").first, "ok");
  ASSERT_EQ(stored.status, 200) << stored.body;
  EXPECT_EQ(UploadFixture::readText(fx.shared / "a.txt"), "ok");
}

TEST(UploadSessions, ConflictPolicies) {
  UploadFixture fx;
  writeFile(fx.shared / "report.pdf", "old");
  writeFile(fx.shared / "archive.tar.gz", "old");
  fs::create_directory(fx.shared / "folder");

  // Undecided clashes are reported together; nothing stays settled.
  const auto clash =
      fx.prepare({{"a", "report.pdf", 3}, {"b", "fresh.txt", 1}, {"c", "archive.tar.gz", 3}});
  ASSERT_EQ(clash.status, 409) << clash.body;
  auto body = jsonObject(clash.body);
  EXPECT_EQ(body["message"].as_string(), "Upload conflicts require a decision");
  const auto& conflicts = body["details"].as_object()["conflicts"].as_array();
  ASSERT_EQ(conflicts.size(), 2u);
  EXPECT_EQ(conflicts[0].as_object().at("fileId").as_string(), "a");
  EXPECT_EQ(conflicts[0].as_object().at("reason").as_string(), "exists");
  EXPECT_TRUE(tempFilesIn(fx.shared).empty());
  EXPECT_EQ(fx.reservationCount(), 0u);

  // A folder of that name is a conflict whatever the policy.
  EXPECT_EQ(codeOf(fx.prepare({{"d", "folder", 1}}, {{"d", "replace"}})), "name-conflict");

  const Prepared p = parsePrepared(fx.prepare({{"a", "report.pdf", 3}, {"c", "archive.tar.gz", 3}},
                                              {{"a", "replace"}, {"c", "keepBoth"}}));
  EXPECT_EQ(p.files.at("a").second, "report.pdf");
  EXPECT_EQ(p.files.at("c").second, "archive.tar (2).gz");
  // The replaced file keeps its content until its commit.
  EXPECT_EQ(UploadFixture::readText(fx.shared / "report.pdf"), "old");
  ASSERT_EQ(fx.content(p.sessionId, "a", p.files.at("a").first, "new").status, 200);
  ASSERT_EQ(fx.content(p.sessionId, "c", p.files.at("c").first, "two").status, 200);
  EXPECT_EQ(UploadFixture::readText(fx.shared / "report.pdf"), "new");
  EXPECT_EQ(UploadFixture::readText(fx.shared / "archive.tar.gz"), "old");
  EXPECT_EQ(UploadFixture::readText(fx.shared / "archive.tar (2).gz"), "two");
  EXPECT_TRUE(tempFilesIn(fx.shared).empty());  // no backup left behind
}

TEST(UploadSessions, NumberedNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.pdf", "report (2).pdf"},
      {"archive.tar.gz", "archive.tar (2).gz"},
      {".env", ".env (2)"},
      {"notes", "notes (2)"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(numberedFileName(name, 2), expected);
}

TEST(UploadSessions, ReservedNamesAndParallelKeepBoth) {
  UploadFixture fx;
  const Prepared first = parsePrepared(fx.prepare({{"a", "same.txt", 1}}));
  const auto reserved = fx.prepare({{"b", "same.txt", 1}});
  ASSERT_EQ(reserved.status, 409);
  EXPECT_EQ(jsonObject(reserved.body)["details"]
                .as_object()["conflicts"]
                .as_array()[0]
                .as_object()
                .at("reason")
                .as_string(),
            "reserved");

  constexpr int kUploads = 20;
  std::vector<std::future<std::pair<std::string, Prepared>>> runs;
  for (int i = 0; i < kUploads; ++i) {
    runs.push_back(std::async(std::launch::async, [&fx, i] {
      const Prepared p = parsePrepared(fx.prepare({{"f", "same.txt", 1}}, {{"f", "keepBoth"}}));
      const std::string token = p.files.count("f") ? p.files.at("f").first : "";
      const auto reply = fx.content(p.sessionId, "f", token, std::string(1, char('a' + i)));
      EXPECT_EQ(reply.status, 200) << reply.body;
      return std::pair(p.files.count("f") ? p.files.at("f").second : "", p);
    }));
  }
  std::set<std::string> names;
  for (auto& run : runs) names.insert(run.get().first);
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kUploads));
  EXPECT_FALSE(names.contains("same.txt"));  // still reserved by the first session
  ASSERT_EQ(fx.content(first.sessionId, "a", first.files.at("a").first, "z").status, 200);
  EXPECT_EQ(fx.namesIn(fx.shared).size(), static_cast<std::size_t>(kUploads + 1));
}

// Free names of one prepare are settled together; from the first name taken on disk the
// files go one by one. Either way each file gets the name the steps give it in request order.
TEST(UploadSessions, OnePrepareOfManyFilesNamesEachInOrder) {
  UploadFixture fx;
  writeFile(fx.shared / "taken.txt", "old");
  const Prepared other = parsePrepared(fx.prepare({{"h", "held.txt", 1}}));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"new1.txt", "new1.txt"},     {"dup.txt", "dup.txt"},         {"dup.txt", "dup (2).txt"},
      {"held.txt", "held (2).txt"}, {"taken.txt", "taken (2).txt"}, {"new2.txt", "new2.txt"},
      {"dup.txt", "dup (3).txt"},   {"held.txt", "held (3).txt"},
  };
  std::vector<std::tuple<std::string, std::string, std::int64_t>> files;
  std::map<std::string, std::string> keepBoth;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    files.emplace_back("f" + std::to_string(i), cases[i].first, 1);
    keepBoth["f" + std::to_string(i)] = "keepBoth";
  }
  const Prepared p = parsePrepared(fx.prepare(files, keepBoth));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string id = "f" + std::to_string(i);
    SCOPED_TRACE(id);
    ASSERT_TRUE(p.files.contains(id));
    EXPECT_EQ(p.files.at(id).second, cases[i].second);
    EXPECT_EQ(fx.content(p.sessionId, id, p.files.at(id).first, "x").status, 200);
    EXPECT_EQ(UploadFixture::readText(fx.shared / cases[i].second), "x");
  }
  EXPECT_EQ(UploadFixture::readText(fx.shared / "taken.txt"), "old");

  // Undecided: a name reserved by another session, or earlier in the same prepare, is a
  // conflict; the free names settled meanwhile are released.
  const auto clash = fx.prepare(
      {{"a", "free.txt", 1}, {"b", "twice.txt", 1}, {"c", "twice.txt", 1}, {"d", "held.txt", 1}});
  ASSERT_EQ(clash.status, 409) << clash.body;
  auto body = jsonObject(clash.body);
  const auto& conflicts = body["details"].as_object()["conflicts"].as_array();
  ASSERT_EQ(conflicts.size(), 2u);
  EXPECT_EQ(conflicts[0].as_object().at("fileId").as_string(), "c");
  EXPECT_EQ(conflicts[0].as_object().at("reason").as_string(), "reserved");
  EXPECT_EQ(conflicts[1].as_object().at("fileId").as_string(), "d");
  EXPECT_EQ(fx.reservationCount(), 1u);  // the other session's
  EXPECT_EQ(tempFilesIn(fx.shared).size(), 1u);
  ASSERT_EQ(fx.content(other.sessionId, "h", other.files.at("h").first, "h").status, 200);
  EXPECT_TRUE(tempFilesIn(fx.shared).empty());
}

TEST(UploadSessions, ContentRefusalsKeepTheToken) {
  UploadFixture fx;
  const Prepared p = parsePrepared(fx.prepare({{"f", "a.txt", 4}}));
  const std::string token = p.files.at("f").first;
  struct Case {
    std::string name;
    std::function<int()> send;
    int status;
  };
  const std::vector<Case> cases = {
      {"wrong token", [&] { return fx.content(p.sessionId, "f", "nope", "abcd").status; }, 403},
      {"one byte over",
       [&] {
         return fx.streamContent(UploadFixture::contentTarget(p.sessionId, "f", token), 5, 5,
                                 false);
       },
       422},
      {"one byte short", [&] { return fx.content(p.sessionId, "f", token, "abc").status; }, 422},
      {"other pair",
       [&] {
         return testing::httpsRequest(
                    fx.port, "POST",
                    UploadFixture::contentTarget(p.sessionId, "f", token, fx.otherPeer.id), "abcd",
                    &testing::otherPeerIdentity())
             .status;
       },
       409},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.send(), c.status) << c.name;
    EXPECT_EQ(fs::file_size(fx.shared / tempFilesIn(fx.shared).at(0)), 0u) << c.name;
  }
  ASSERT_EQ(fx.content(p.sessionId, "f", token, "abcd").status, 200);
  EXPECT_EQ(UploadFixture::readText(fx.shared / "a.txt"), "abcd");
}

TEST(UploadSessions, BrokenConnectionLeavesTheOldFileAndNoTemporary) {
  UploadFixture fx;
  writeFile(fx.shared / "a.txt", "old");
  const Prepared p = parsePrepared(fx.prepare({{"f", "a.txt", 4 << 20}}, {{"f", "replace"}}));
  // The cut waits until the host is receiving: a client that resets its connection sooner
  // takes its request with it, before the host has seen anything of it.
  const int status =
      fx.streamContent(UploadFixture::contentTarget(p.sessionId, "f", p.files.at("f").first),
                       4 << 20, 3 << 20, true, [&] {
                         for (int i = 0; i < 500 && !fx.incoming->saw("receiving f"); ++i) {
                           std::this_thread::sleep_for(std::chrono::milliseconds(10));
                         }
                       });
  EXPECT_EQ(status, 0);
  // The host notices the cut, cleans up and forgets the file.
  auto known = [&] { return fx.hasSession(p.sessionId); };
  for (int i = 0; i < 200 && known(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(known());
  EXPECT_TRUE(fx.incoming->saw("fail f")) << ::testing::PrintToString(fx.incoming->calls());
  EXPECT_TRUE(tempFilesIn(fx.shared).empty());
  EXPECT_EQ(UploadFixture::readText(fx.shared / "a.txt"), "old");
  EXPECT_EQ(fx.reservationCount(), 0u);
}

// A body that ends early on a connection that can still carry the reply (the client closed
// only its sending side) is answered 409 "canceled", and the same clean-up follows.
TEST(UploadSessions, ABodyEndingEarlyIsAnsweredCanceledWhereTheReplyCanStillGo) {
  UploadFixture fx;
  writeFile(fx.shared / "a.txt", "old");
  const Prepared p = parsePrepared(fx.prepare({{"f", "a.txt", 10}}, {{"f", "replace"}}));
  const std::string input = "POST " +
                            UploadFixture::contentTarget(p.sessionId, "f", p.files.at("f").first) +
                            " HTTP/1.1\r\nhost: test\r\ncontent-length: 10\r\n\r\nabcd";
  http::ConnectionInfo peer;
  peer.remoteAddress = asio::ip::make_address("127.0.0.1");
  peer.peerCertificate = http::certificateDer(testing::peerIdentity().pem.certificate);
  // Served on the app loop's thread, where the sessions live.
  const std::string output =
      fx.onLoopSync([&] { return http::serveRawBytes(input, *fx.router, peer); });
  ASSERT_TRUE(output.starts_with("HTTP/1.1 409")) << output;
  const auto body = jsonObject(output.substr(output.find("\r\n\r\n") + 4));
  EXPECT_EQ(body.at("code").as_string(), "canceled");
  EXPECT_EQ(body.at("message").as_string(), "Upload was interrupted");
  EXPECT_TRUE(tempFilesIn(fx.shared).empty());
  EXPECT_EQ(UploadFixture::readText(fx.shared / "a.txt"), "old");
  EXPECT_EQ(fx.reservationCount(), 0u);
  EXPECT_TRUE(fx.incoming->saw("fail f 4")) << ::testing::PrintToString(fx.incoming->calls());
}

TEST(UploadSessions, CancelWaitsForTheRunningTransferAndLeavesAMarker) {
  UploadFixture fx;
  const Prepared p = parsePrepared(fx.prepare({{"f", "a.txt", 1 << 20}, {"g", "b.txt", 1}}));
  const std::string target = UploadFixture::contentTarget(p.sessionId, "f", p.files.at("f").first);
  // The uploader sends part of the body and then stalls until the test lets it cut.
  std::promise<void> stalled;
  std::promise<void> release;
  auto upload = std::async(std::launch::async, [&] {
    return fx.streamContent(target, 1 << 20, 1000, true, [&] {
      stalled.set_value();
      release.get_future().wait();
    });
  });
  stalled.get_future().wait();
  while (!fx.incoming->saw("receiving f"))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const boost::json::object cancel{{"pairId", FileApiFixture::kPairId}, {"sessionId", p.sessionId}};
  // Another device cannot cancel it.
  boost::json::object foreign = cancel;
  foreign["pairId"] = fx.otherPeer.id;
  EXPECT_EQ(fx.post("upload/cancel", foreign, &testing::otherPeerIdentity()).status, 409);
  const auto canceled = fx.post("upload/cancel", cancel);
  EXPECT_EQ(canceled.status, 200) << canceled.body;
  EXPECT_EQ(canceled.body, R"({"canceled":true})");
  // The stalled transfer was ended by the cancel and has cleaned up already.
  EXPECT_TRUE(tempFilesIn(fx.shared).empty());
  EXPECT_EQ(fx.reservationCount(), 0u);
  // The transfer's connection is closed at once, not kept for later requests, while its
  // client still holds it open.
  std::size_t open = 1;
  for (int i = 0; i < 100 && open > 0; ++i) {
    open = fx.onLoopSync([&] { return fx.server->openConnections(); });
    if (open > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(open, 0u);
  release.set_value();
  EXPECT_EQ(upload.get(), 0);

  EXPECT_EQ(messageOf(fx.content(p.sessionId, "g", p.files.at("g").first, "x")),
            "Upload was canceled");
  EXPECT_EQ(messageOf(fx.prepare({{"h", "c.txt", 1}}, {}, p.sessionId)), "Upload was canceled");
  WallClock::offsetMicros() += 121'000'000;
  EXPECT_EQ(messageOf(fx.prepare({{"h", "c.txt", 1}}, {}, p.sessionId)),
            "Upload session is invalid");
}

struct CurlResult {
  int exitCode = -1;
  int status = 0;
  std::string body;
};

// curl, a client this project did not write, POSTs the file at `source` as the content of a
// prepared file, slowly enough that the host can act while the bytes arrive.
CurlResult curlUpload(UploadFixture& fx, const std::string& target, const fs::path& source) {
  const fs::path cert = fx.home / "client.pem";
  const fs::path key = fx.home / "client.key";
  const fs::path out = fx.home / "curl-reply.json";
  writeFile(cert, testing::peerIdentity().pem.certificate);
  writeFile(key, testing::peerIdentity().pem.privateKey);
  const std::string command =
      "curl -sk --max-time 120 --limit-rate 32M --cert '" + cert.string() + "' --key '" +
      key.string() + "' -X POST -T '" + source.string() + "' -o '" + out.string() +
      "' -w '%{http_code}' 'https://127.0.0.1:" + std::to_string(fx.port) + target + "'";
  CurlResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char code[16] = {};
  const std::size_t n = std::fread(code, 1, sizeof code - 1, pipe);
  const int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.status = std::atoi(std::string(code, n).c_str());
  result.body = UploadFixture::readText(out);
  return result;
}

// A cancel by the uploader, or the server's stop, while a file's bytes arrive: the running
// content request is answered at once, and the uploader, still sending, reads that answer.
TEST(UploadSessions, AnUploaderStillSendingReadsTheCanceledReply) {
  if (std::system("curl --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no curl";
  for (const bool serverStop : {false, true}) {
    SCOPED_TRACE(serverStop ? "server stop" : "cancel");
    UploadFixture fx;
    constexpr std::int64_t kSize = std::int64_t{512} << 20;
    const fs::path source = fx.home / "big.bin";
    writeFile(source);
    fs::resize_file(source, kSize);  // sparse: nothing of it is on the disk
    const Prepared p = parsePrepared(fx.prepare({{"f", "big.bin", kSize}}));
    const std::string target =
        UploadFixture::contentTarget(p.sessionId, "f", p.files.at("f").first);
    auto upload = std::async(std::launch::async, [&] { return curlUpload(fx, target, source); });
    for (int i = 0; i < 3000 && !fx.incoming->saw("bytes f"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fx.incoming->saw("bytes f"));
    if (serverStop) {
      // As the server controller stops: the sessions first, then the listener and connections.
      fx.onLoop(fx.sessions().cancelAllUploadSessions());
      fx.onLoopSync([&] {
        fx.server->stop();
        return 0;
      });
    } else {
      const boost::json::object cancel{{"pairId", FileApiFixture::kPairId},
                                       {"sessionId", p.sessionId}};
      EXPECT_EQ(fx.post("upload/cancel", cancel).status, 200);
    }
    const CurlResult result = upload.get();
    EXPECT_EQ(result.status, 409) << "curl exit " << result.exitCode;
    ASSERT_FALSE(result.body.empty()) << "curl exit " << result.exitCode;
    const auto body = jsonObject(result.body);
    EXPECT_EQ(body.at("code").as_string(), "canceled");
    EXPECT_EQ(body.at("message").as_string(), "Upload was canceled");
    EXPECT_TRUE(tempFilesIn(fx.shared).empty());
    EXPECT_FALSE(fs::exists(fx.shared / "big.bin"));
  }
}

// A cancel that comes once a file's commit has begun leaves the file stored, and the
// uploader gets its 200.
TEST(UploadSessions, AFileWhoseCommitHasBegunIsAnsweredStoredDespiteACancel) {
  UploadFixture fx;
  const Prepared p = parsePrepared(fx.prepare({{"f", "a.txt", 5}, {"g", "b.txt", 1}}));
  HeldFolderLock commit(fx, "");
  auto upload = std::async(std::launch::async, [&] {
    return fx.content(p.sessionId, "f", p.files.at("f").first, "hello");
  });
  for (int i = 0; i < 500 && !fx.incoming->saw("bytes f 5"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Time for the request to reach the commit, which waits for the folder's lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const boost::json::object body{{"pairId", FileApiFixture::kPairId}, {"sessionId", p.sessionId}};
  auto cancel = std::async(std::launch::async, [&] { return fx.post("upload/cancel", body); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  commit.release();
  const auto stored = upload.get();
  EXPECT_EQ(stored.status, 200) << stored.body;
  EXPECT_EQ(cancel.get().status, 200);
  EXPECT_EQ(UploadFixture::readText(fx.shared / "a.txt"), "hello");
  EXPECT_TRUE(tempFilesIn(fx.shared).empty());
}

TEST(UploadSessions, PrepareLimitsAndIdleSweep) {
  UploadFixture fx;
  EXPECT_EQ(messageOf(fx.prepare({})), "No upload files supplied");
  EXPECT_EQ(messageOf(fx.prepare({{"a", "x", 1}, {"a", "y", 1}})), "Duplicate upload file IDs");
  std::vector<std::tuple<std::string, std::string, std::int64_t>> many;
  for (int i = 0; i < 999; ++i)
    many.emplace_back("id" + std::to_string(i), "f" + std::to_string(i), 0);
  const Prepared p = parsePrepared(fx.prepare(many));
  EXPECT_EQ(messageOf(fx.prepare({{"x1", "x1", 0}, {"x2", "x2", 0}}, {}, p.sessionId)),
            "No upload files supplied");
  EXPECT_EQ(messageOf(fx.prepare({{"id5", "other", 0}}, {}, p.sessionId)),
            "Duplicate upload file IDs");
  ASSERT_EQ(fx.prepare({{"x1", "x1", 0}}, {}, p.sessionId).status, 200);
  EXPECT_EQ(fx.reservationCount(), 1000u);

  // Idle for more than 120 s: the next prepare's sweep drops the session and its files.
  WallClock::offsetMicros() += 121'000'000;
  EXPECT_EQ(messageOf(fx.prepare({{"y", "y", 0}}, {}, p.sessionId)), "Upload session is invalid");
  EXPECT_EQ(fx.reservationCount(), 0u);
  for (int i = 0; i < 200 && !tempFilesIn(fx.shared).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(tempFilesIn(fx.shared).empty());
  EXPECT_TRUE(fx.incoming->saw("remove " + p.sessionId));
}

TEST(UploadSessions, ServerStopCancelsEverySession) {
  UploadFixture fx;
  const Prepared a = parsePrepared(fx.prepare({{"f", "a.txt", 1}}));
  const Prepared b = parsePrepared(fx.prepare({{"f", "b.txt", 1}}));
  fx.onLoop(fx.sessions().cancelAllUploadSessions());
  EXPECT_EQ(fx.sessionCount(), 0u);
  EXPECT_TRUE(tempFilesIn(fx.shared).empty());
  EXPECT_EQ(fx.incoming->calls().back(), "clear");
  // The markers went with the stop.
  EXPECT_EQ(messageOf(fx.content(a.sessionId, "f", a.files.at("f").first, "x")),
            "Upload session is invalid");
}

}  // namespace
}  // namespace qv::fileapi_test
