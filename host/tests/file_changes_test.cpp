/*
 * Drives the file-changing routes over a real fixture host and checks the reply, the disk, the
 * history and the log after each change. Requests are JSON bodies posted to `folder/create`,
 * `entry/rename` and `entry/delete`; `deleteBody` builds the last kind, with or without a retry
 * token. Most tests put files under `fx.shared`, post, then look at the disk directly, so a reply
 * that claims more than was done fails. Deletes depend on the trash setting, so those tests set it
 * on the loop before posting. When the trash refuses, the 409 reply carries a token that allows
 * one permanent delete, and two tests follow that token through misuse and through a race.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <utime.h>

#include <set>
#include <thread>

#include "host/tests/upload_fixture.hpp"
#include "platform/http/query.hpp"
#include "platform/logger/testing/log_capture.hpp"

namespace qv::fileapi_test {
namespace {

// Without a token the field is sent as an explicit JSON null, not left out. The defaults name the
// fixture's own pair, so a test passes `pairId` only to speak as another device.
boost::json::object deleteBody(const std::string& path,
                               std::optional<std::string> token = std::nullopt,
                               std::string pairId = FileApiFixture::kPairId) {
  boost::json::object body{{"pairId", pairId}, {"rootId", FileApiFixture::kRootId}, {"path", path}};
  body["permanentRetryToken"] = token ? boost::json::value(*token) : boost::json::value(nullptr);
  return body;
}

// Sets access and modification time alike, `ageSeconds` before now. The nofollow flag makes a link
// itself old and not its target. A failed ASSERT returns from this helper only; the calling test
// goes on.
void setOldTime(const fs::path& path, int ageSeconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - ageSeconds;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(FileChanges, CreateAndRenameOutcomes) {
  log::LogCapture capture;
  UploadFixture fx;
  writeFile(fx.shared / ".hidden");
  writeFile(fx.shared / "report.txt", "r");
  writeFile(fx.shared / "other.txt", "o");
  writeFile(fx.shared / "Other.TXT", "O");  // a case-sensitive volume holds both
  struct Case {
    std::string route;
    boost::json::object body;
    int status;
    std::string code;  // empty on success
  };
  auto create = [](std::string parent, std::string name) {
    return boost::json::object{{"pairId", FileApiFixture::kPairId},
                               {"rootId", FileApiFixture::kRootId},
                               {"parentPath", parent},
                               {"name", name}};
  };
  auto rename = [](std::string path, std::string newName) {
    return boost::json::object{{"pairId", FileApiFixture::kPairId},
                               {"rootId", FileApiFixture::kRootId},
                               {"path", path},
                               {"newName", newName}};
  };
  // The rows run in order against one folder and build on each other: "inner" needs the "new" made
  // before it, and the last row moves both to "renamed". The first rename of "report.txt" must
  // fail for the later ones to find it.
  const std::vector<Case> cases = {
      {"folder/create", create("", "new"), 200, ""},
      {"folder/create", create("new", "inner"), 200, ""},
      {"folder/create", create("", ".hidden"), 409, "name-conflict"},
      {"folder/create", create("", "report.txt"), 409, "name-conflict"},
      {"folder/create", create("", "bad."), 400, "invalid-name"},
      {"folder/create", create("missing", "x"), 404, "entry-unavailable"},
      {"entry/rename", rename("", "x"), 404, "entry-unavailable"},
      {"entry/rename", rename("report.txt", "other.txt"), 409, "name-conflict"},
      // Only the spelling of the name changes; the other item of that spelling stays.
      {"entry/rename", rename("other.txt", "Other.TXT"), 409, "name-conflict"},
      {"entry/rename", rename("report.txt", "report.txt"), 200, ""},
      {"entry/rename", rename("report.txt", "Report.txt"), 200, ""},
      {"entry/rename", rename("new", "renamed"), 200, ""},
  };
  for (const auto& c : cases) {
    // The log grows across the rows, so each row compares with the count taken just before its
    // request.
    const auto linesBefore = capture.of("Transfers").size();
    const auto reply = fx.post(c.route, c.body);
    EXPECT_EQ(reply.status, c.status)
        << c.route << " " << boost::json::serialize(c.body) << " " << reply.body;
    // A refused change leaves one line with its cause; a done one none.
    const auto lines = capture.of("Transfers");
    // This must be an ASSERT: `lines.back()` below would be undefined on an empty list.
    ASSERT_EQ(lines.size(), linesBefore + (c.code.empty() ? 0 : 1)) << c.route;
    if (!c.code.empty()) {
      EXPECT_EQ(jsonObject(reply.body)["code"].as_string(), c.code) << reply.body;
      EXPECT_TRUE(lines.back().error.starts_with(c.code)) << lines.back().error;
    }
  }
  // The pair identifier was in each request body, yet it may not show up anywhere in the captured
  // log.
  EXPECT_EQ(capture.text().find(FileApiFixture::kPairId), std::string::npos);
  EXPECT_TRUE(fs::is_directory(fx.shared / "renamed" / "inner"));
  EXPECT_EQ(UploadFixture::readText(fx.shared / "Report.txt"), "r");
  EXPECT_EQ(UploadFixture::readText(fx.shared / "other.txt"), "o");
  EXPECT_EQ(UploadFixture::readText(fx.shared / "Other.TXT"), "O");
  // The full listing also proves that no in-between name of the case-only rename was left behind.
  EXPECT_EQ(fx.namesIn(fx.shared), (std::vector<std::string>{".hidden", "Other.TXT", "Report.txt",
                                                             "other.txt", "renamed"}));
  // createFolder x2, rename to its own name, case-only rename, folder rename.
  const auto history = fx.history->entries();
  // Refused changes add no entry. Indexes 0 and 1 are the two creates, 2 is the rename to the same
  // name, 3 the case-only one and 4 the folder.
  ASSERT_EQ(history.size(), 5u);
  EXPECT_EQ(history[3].oldRelativePath, "report.txt");
  EXPECT_EQ(history[3].relativePath, "Report.txt");
  EXPECT_TRUE(history[4].isFolder);
}

// Writes each digest byte as two digits, high half first: 0xa7 gives "a" from the shift and "7"
// from the mask. The 32 bytes of SHA-256 become 64 characters.
std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// On the Linux host a ":" or a "\" is an ordinary character of a name: every file that
// list and tree show is served, renamed and deleted like any other.
TEST(FileChanges, NamesWithAColonOrABackslashAreServedRenamedAndDeleted) {
  if (kHostPathStyle != PathStyle::posix) GTEST_SKIP() << "names of a Linux file system";
  UploadFixture fx;
  fx.onLoop(fx.container.read(settingsProvider).setUseTrashForDeletes(false));
  struct Name {
    std::string name;
    std::string renamed;
  };
  const std::vector<Name> names = {{"10:30 meeting.txt", "11:45 meeting.txt"},
                                   {"back\\slash.txt", "other\\slash.txt"}};
  std::map<std::string, std::string> sha;  // relative path -> SHA-256
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string bytes = names[i].name + "\n";
    // The term `i` shifts the pattern so the two files differ: at k = 1 the first file gets 31 and
    // the second 32. At k = 9 the first wraps, 279 % 251 = 28. The values cover line breaks and
    // bytes that are not text, which the content route must pass through unchanged.
    for (int k = 0; k < 70000; ++k) bytes += static_cast<char>((k * 31 + i) % 251);
    writeFile(fx.shared / "notes" / names[i].name, bytes);
    sha["notes/" + names[i].name] = sha256Hex(bytes);
  }
  // The names hold a space, a colon or a backslash, so the path is percent-encoded to get through
  // the query unchanged.
  const auto query = [](const std::string& path) {
    return "path=" + http::percentEncodeComponent(path);
  };

  const auto list =
      fromJson<FileListDto>(fx.get(FileApiFixture::target("list", "path=notes")).body);
  std::set<std::string> listed;
  for (const auto& entry : list.entries) listed.insert(entry.relativePath);
  const auto tree = fx.get(FileApiFixture::target("tree", "path=notes")).body;
  std::set<std::string> walked;
  // The tree reply is one JSON event per line. Each turn parses the text up to the next line
  // break; anything after the last break would not be parsed.
  for (std::size_t start = 0, end; (end = tree.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const auto event = fromJson<FileTreeEventDto>(tree.substr(start, end - start));
    // Not every event has to carry an entry, so those without one are passed over.
    if (event.entry) walked.insert(event.entry->relativePath);
  }
  std::set<std::string> expected;
  for (const auto& [path, digest] : sha) expected.insert(path);
  // Sets ignore the order of the replies, but an entry missing from or added to either route still
  // fails.
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(walked, expected);

  for (const auto& [path, digest] : sha) {
    const auto reply = fx.get(FileApiFixture::target("content", query(path)));
    ASSERT_EQ(reply.status, 200) << path << " " << reply.body;
    EXPECT_EQ(sha256Hex(reply.body), digest) << path;
  }

  for (const auto& n : names) {
    const boost::json::object body{{"pairId", FileApiFixture::kPairId},
                                   {"rootId", FileApiFixture::kRootId},
                                   {"path", "notes/" + n.name},
                                   {"newName", n.renamed}};
    const auto renamed = fx.post("entry/rename", body);
    ASSERT_EQ(renamed.status, 200) << n.name << " " << renamed.body;
    EXPECT_FALSE(fs::exists(fx.shared / "notes" / n.name));
    ASSERT_TRUE(fs::is_regular_file(fx.shared / "notes" / n.renamed));
    // The delete uses the new name, so it also proves that the renamed file can be reached through
    // the API and not just seen on the disk.
    const auto deleted = fx.post("entry/delete", deleteBody("notes/" + n.renamed));
    ASSERT_EQ(deleted.status, 200) << n.renamed << " " << deleted.body;
    EXPECT_FALSE(fs::exists(fx.shared / "notes" / n.renamed));
  }
  EXPECT_TRUE(fs::is_empty(fx.shared / "notes"));
}

// Both files are three days old (259200 seconds), so age cannot explain why one stays. The
// clean-up removes the upload leftover but must keep the transit file, because that one holds the
// user's own data.
TEST(FileChanges, TransitNameOfAnInterruptedCaseOnlyRenameSurvivesTheCleanUp) {
  UploadFixture fx;
  const fs::path transit = fx.shared / (std::string(kRenameTransitPrefix) + "1-2");
  const fs::path leftover = fx.shared / ".quorvane-upload-1-2.part";
  writeFile(transit, "the user's file");
  writeFile(leftover, "half");
  setOldTime(transit, 3 * 24 * 3600);
  setOldTime(leftover, 3 * 24 * 3600);
  // This local hides the namespace alias `fs` for plain uses, but `fs::exists` below still means
  // the namespace: a name before `::` is looked up among namespaces and types only.
  const SharedRootFileSystem fs = fx.fileSystem();
  fx.onLoop(fs.cleanupStaleUploads());
  EXPECT_EQ(UploadFixture::readText(transit), "the user's file");
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(isReservedTempName(transit.filename().string()));
  // Nor can a peer name it.
  const auto reply = fx.get(FileApiFixture::target("list", "path=" + transit.filename().string()));
  EXPECT_EQ(reply.status, 404);
}

TEST(FileChanges, PermanentDeleteOfAFolderRemovesLinksNotTheirTargets) {
  UploadFixture fx;
  fx.onLoop(fx.container.read(settingsProvider).setUseTrashForDeletes(false));
  // This folder lies outside the shared root, so a delete that followed either link would destroy
  // `keep.txt` there.
  const fs::path outside = fx.home / "outside";
  writeFile(outside / "keep.txt", "keep");
  writeFile(fx.shared / "dir" / "a" / "b.txt", "b");
  fs::create_directory_symlink(outside, fx.shared / "dir" / "a" / "link");
  fs::create_symlink(outside / "keep.txt", fx.shared / "dir" / "file-link");
  const auto reply = fx.post("entry/delete", deleteBody("dir"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(jsonObject(reply.body)["mode"].as_string(), "permanent");
  EXPECT_EQ(jsonObject(reply.body)["deletedPath"].as_string(), "dir");
  // `symlink_status` looks at the entry itself, so even a dangling link left under this name would
  // count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(fx.shared / "dir")));
  EXPECT_EQ(UploadFixture::readText(outside / "keep.txt"), "keep");
  // The whole tree counts as one history entry, not one for each item inside.
  ASSERT_EQ(fx.history->entries().size(), 1u);
  EXPECT_TRUE(fx.history->entries()[0].isFolder);
  EXPECT_EQ(fx.history->entries()[0].action, RecentFileAction::delete_);
}

TEST(FileChanges, DeleteIntoTheTrash) {
  UploadFixture fx;
  fx.onLoop(fx.container.read(settingsProvider).setUseTrashForDeletes(true));
  writeFile(fx.shared / "a.txt", "a");
  const auto reply = fx.post("entry/delete", deleteBody("a.txt"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(jsonObject(reply.body)["mode"].as_string(), "trash");
  // The trash receives the absolute path, not the relative one from the request.
  EXPECT_EQ(fx.trash->calls, std::vector<std::string>{(fx.shared / "a.txt").string()});
  EXPECT_EQ(fx.history->entries().at(0).action, RecentFileAction::trash);
  // A link on the way is never handed to the bin.
  fs::create_directory_symlink(fx.home, fx.shared / "via");
  // "via" is a link to the home folder, so "via/prefs" would leave the shared root. The request
  // gets 404 and the trash's call count stays at 1.
  EXPECT_EQ(fx.post("entry/delete", deleteBody("via/prefs")).status, 404);
  EXPECT_EQ(fx.trash->calls.size(), 1u);
}

TEST(FileChanges, RetryTokenIsBoundToPairPlaceStateAndOneUse) {
  UploadFixture fx;
  fx.onLoop(fx.container.read(settingsProvider).setUseTrashForDeletes(true));
  // The trash now refuses each item, which is what makes the host offer a permanent retry.
  fx.trash->accept = false;
  writeFile(fx.shared / "a.txt", "a");
  writeFile(fx.shared / "b.txt", "b");
  // Provokes one refusal and hands back the fresh token from the 409 reply. It uses EXPECT because
  // ASSERT cannot be used in a lambda that returns a value.
  auto refuse = [&](const std::string& path) {
    const auto reply = fx.post("entry/delete", deleteBody(path));
    EXPECT_EQ(reply.status, 409) << reply.body;
    auto body = jsonObject(reply.body);
    EXPECT_EQ(body["code"].as_string(), "trash-unavailable");
    EXPECT_EQ(body["message"].as_string(), "Trash or Recycle Bin is unavailable");
    return std::string(body["details"].as_object()["permanentRetryToken"].as_string());
  };
  struct Case {
    std::string name;
    std::function<testing::Reply(const std::string& token)> retry;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"other device",
       [&](const std::string& token) {
         // Both the pair identifier and the certificate belong to the other device, so what fails
         // is the token's tie to the first device, not the request's own identity.
         return fx.post("entry/delete", deleteBody("a.txt", token, fx.otherPeer.id),
                        &testing::otherPeerIdentity());
       },
       "Retry token is invalid"},
      {"other path",
       [&](const std::string& token) {
         // "b.txt" exists and could be deleted, so the refusal comes from the token having been
         // issued for "a.txt".
         return fx.post("entry/delete", deleteBody("b.txt", token));
       },
       "Retry token is invalid"},
      {"expired",
       [&](const std::string& token) {
         // Moves the wall clock 121 seconds ahead instead of waiting. The offset outlives this
         // call, so it goes back to 0 or later rows would run in the future.
         WallClock::offsetMicros() += 121'000'000;
         auto reply = fx.post("entry/delete", deleteBody("a.txt", token));
         WallClock::offsetMicros() = 0;
         return reply;
       },
       "Retry token is invalid"},
      {"changed",
       [&](const std::string& token) {
         // The file grows from 1 byte to 7 after the token was issued. The message differs from
         // the other rows because the item, not the token, is at fault.
         writeFile(fx.shared / "a.txt", "changed");
         return fx.post("entry/delete", deleteBody("a.txt", token));
       },
       "The item changed"},
  };
  for (const auto& c : cases) {
    // Each row needs its own token, since the row before has used up the last one.
    const std::string token = refuse("a.txt");
    const auto reply = c.retry(token);
    EXPECT_EQ(reply.status, 403) << c.name << " " << reply.body;
    EXPECT_EQ(jsonObject(reply.body)["message"].as_string(), c.message) << c.name;
    // Whatever the outcome, the token is spent.
    const auto again = fx.post("entry/delete", deleteBody("a.txt", token));
    // This second try comes from the right device with the right path in normal time, so just the
    // earlier use can explain the 403.
    EXPECT_EQ(again.status, 403) << c.name;
    EXPECT_TRUE(fs::exists(fx.shared / "a.txt")) << c.name;
  }
  const std::string token = refuse("a.txt");
  const auto reply = fx.post("entry/delete", deleteBody("a.txt", token));
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(jsonObject(reply.body)["mode"].as_string(), "permanent");
  EXPECT_FALSE(fs::exists(fx.shared / "a.txt"));
  // A successful delete spends the token too, so it cannot be turned on a second file.
  EXPECT_EQ(fx.post("entry/delete", deleteBody("b.txt", token)).status, 403);
  EXPECT_TRUE(fs::exists(fx.shared / "b.txt"));
}

// An upload committed over the item while a confirmed retry waits for the folder's lock
// makes it another item: the retry must not delete what nobody confirmed.
TEST(FileChanges, AConfirmedRetryChecksTheItemUnderTheFoldersLock) {
  UploadFixture fx;
  fx.onLoop(fx.container.read(settingsProvider).setUseTrashForDeletes(true));
  fx.trash->accept = false;
  writeFile(fx.shared / "a.txt", "a");
  const auto refused = fx.post("entry/delete", deleteBody("a.txt"));
  ASSERT_EQ(refused.status, 409) << refused.body;
  const std::string token(
      jsonObject(refused.body)["details"].as_object()["permanentRetryToken"].as_string());

  // The empty path is the shared root, the folder that holds "a.txt".
  HeldFolderLock commit(fx, "", [&] { writeFile(fx.shared / "a.txt", "stored by an upload"); });
  // The retry runs on its own thread because it has to block on the lock that this thread holds.
  auto retry = std::async(std::launch::async,
                          [&] { return fx.post("entry/delete", deleteBody("a.txt", token)); });
  // Time for the retry to reach the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The lock must be released before `retry.get()`, or both sides would wait for each other.
  commit.release();
  const auto reply = retry.get();
  EXPECT_EQ(reply.status, 403) << reply.body;
  EXPECT_EQ(jsonObject(reply.body)["message"].as_string(), "The item changed");
  EXPECT_EQ(UploadFixture::readText(fx.shared / "a.txt"), "stored by an upload");
}

TEST(FileChanges, WriteRightIsRequired) {
  UploadFixture fx;
  // The device stays paired and known under the same identity; just the write right is taken away,
  // so the 403 can have no other cause.
  FavoriteDevice readOnly = fx.peer;
  readOnly.allowWrite = false;
  fx.setDevices({readOnly});
  writeFile(fx.shared / "a.txt", "a");
  const auto reply = fx.post("entry/delete", deleteBody("a.txt"));
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(jsonObject(reply.body)["code"].as_string(), "write-not-allowed");
  EXPECT_TRUE(fs::exists(fx.shared / "a.txt"));
}

}  // namespace
}  // namespace qv::fileapi_test
