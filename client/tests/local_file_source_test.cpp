// "This Device": changes and uploads straight on this computer's shared folders through the
// host's file layer, the history they leave, and the folder chains shared with the host.

#include "client/local_file_source.hpp"

#include <gtest/gtest.h>

#include <boost/asio/use_future.hpp>
#include <boost/json/serialize.hpp>
#include <fstream>
#include <sstream>
#include <thread>

#include "client/history_store.hpp"
#include "client/tests/support/app_core.hpp"
#include "host/file_change_handlers.hpp"
#include "host/shared_root_file_system.hpp"
#include "platform/channel/method_channel.hpp"
#include "records/native_channel.hpp"
#include "records/settings_notifier.hpp"

namespace qv {
namespace {

using testing::AppCore;

// An accepted item is really removed from the disk, so a test sees it leave the share, and its
// name is noted. With `accept` off the call reports false and leaves the item where it is.
class FakeTrash final : public TrashService {
 public:
  asio::awaitable<bool> moveToTrash(std::string localPath) override {
    if (!accept) co_return false;
    std::filesystem::remove_all(localPath);
    binned.push_back(std::filesystem::path(localPath).filename().string());
    co_return true;
  }
  bool accept = true;
  std::vector<std::string> binned;
};

// Binary mode keeps the bytes exact. A file that cannot be opened reads as an empty string, so a
// check for absence needs exists() instead.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Names of the upload temporaries left in a folder.
std::vector<std::string> temporariesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with(kUploadTempPrefix)) names.push_back(name);
  }
  return names;
}

// `text` in pieces of `piece` bytes; cancels `cancelAfterFirst` once the first piece is out.
ByteProducer bytesOf(std::string text, std::size_t piece = 3,
                     CancelTokenPtr cancelAfterFirst = {}) {
  // The position is shared because the lambda's captures are const, and so that copies of the
  // producer go on from the same place.
  auto offset = std::make_shared<std::size_t>(0);
  return [text = std::move(text), piece, offset,
          cancelAfterFirst](std::span<unsigned char> into) -> asio::awaitable<std::size_t> {
    // The offset is above zero from the second call on, so the token is canceled after one piece
    // is out, and this call still delivers its own piece.
    if (*offset > 0 && cancelAfterFirst) cancelAfterFirst->cancel();
    // The piece size, the room offered and the rest of the text all limit a call. "hello" in
    // pieces of 3 gives 3, then 2, then 0, which marks the end.
    const std::size_t n = std::min({piece, into.size(), text.size() - *offset});
    std::memcpy(into.data(), text.data() + *offset, n);
    *offset += n;
    co_return n;
  };
}

// Only the root, the path and its last part are filled in. The kind is file even when a test
// passes a folder or a path that does not exist, so the source has to find out for itself.
FileEntryDto fileEntry(const std::string& rootId, const std::string& path) {
  const auto name = std::filesystem::path(path).filename().string();
  return FileEntryDto(rootId, path, name, FileEntryKind::file, "", std::nullopt, std::nullopt,
                      std::nullopt);
}

// Runs a LocalFileSource against one real shared folder whose "docs" holds three files. The core's
// loop runs apart from the test's thread, so the tests reach its state through sync and onLoop,
// which hand the result back, and an exception from an awaited call comes out in the test.
struct LocalSourceFixture : ::testing::Test {
  // Must stay the first member: the share's path and the source are both initialized from it.
  AppCore core{"Core"};
  std::filesystem::path share = core.home / "share";
  std::shared_ptr<FakeTrash> trash = std::make_shared<FakeTrash>();
  std::string rootId;
  FileRootDto root;
  std::shared_ptr<LocalFileSource> source = std::make_shared<LocalFileSource>(core.container);

  LocalSourceFixture() {
    std::filesystem::create_directories(share / "docs");
    std::ofstream(share / "docs" / "a.txt") << "hello";
    std::ofstream(share / "docs" / "report.pdf") << "old report";
    std::ofstream(share / "docs" / "keep.txt") << "old keep";
    // Done on the loop before a test makes its first delete, so the deletes meet the fake bin and
    // not the system's.
    core.sync([&] {
      core.container.override(trashServiceProvider, std::shared_ptr<TrashService>(trash));
      return 0;
    });
    rootId = core.shareFolder(share);
    root = FileRootDto{rootId, "share", std::nullopt};
  }

  void setUseTrash(bool on) {
    core.onLoop([&]() -> asio::awaitable<void> {
      co_await core.container.read(settingsProvider).setUseTrashForDeletes(on);
    }());
  }
  // The lambda returns by value, so the list is copied on the loop and the test's thread gets a
  // snapshot that later changes do not touch.
  std::vector<RecentFileEntry> history() {
    return core.sync([&] { return core.container.read(historyStoreProvider).state(); });
  }
  // The history once it holds `count` entries: an upload's entry is stored behind it.
  std::vector<RecentFileEntry> historyOf(std::size_t count) {
    // Looks every 5 ms for at most 30 seconds. On a timeout it returns what is there, so the
    // caller still has to check the size.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (history().size() < count && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return history();
  }
  // The error code of a failed call, or "ok".
  template <class T>
  std::string codeOf(asio::awaitable<T> call) {
    return core.onLoop([&]() -> asio::awaitable<std::string> {
      try {
        // An awaitable does not start before it is awaited, so a call written on the test's thread
        // runs its body here, on the loop. Its result is dropped; only success or the code
        // matters.
        co_await std::move(call);
        co_return "ok";
      } catch (const FileOperationException& error) {
        co_return error.code();
      } catch (const PeerApiError& error) {
        // The prefix keeps the two error types apart: a test that expects "name-conflict" from
        // codeOf also proves that it was a FileOperationException. Other exceptions pass through
        // to the test.
        co_return "peer " + error.code;
      }
    }());
  }
  // The target is "docs" in every case. Without further arguments there are no conflict policies,
  // a new session is asked for and the fixture's root is used.
  PrepareUploadResponseDto prepare(std::vector<UploadFileMetadataDto> files,
                                   std::map<std::string, std::string> policies = {},
                                   std::optional<std::string> session = std::nullopt,
                                   std::optional<FileRootDto> into = std::nullopt) {
    return core.onLoop(
        source->prepareUpload(into.value_or(root), "docs", files, policies, session));
  }
  asio::awaitable<FileEntryDto> upload(const std::string& session, const std::string& fileId,
                                       std::string bytes, CancelTokenPtr cancel = {},
                                       std::string token = {}) {
    // Taken before the bytes are moved away. This is the length really sent, so a "size-mismatch"
    // comes from comparing it with the size given to prepareUpload.
    const auto size = static_cast<std::int64_t>(bytes.size());
    auto producer = bytesOf(std::move(bytes), 3, cancel);
    // An empty token stands for the file id, which is also the token that a preparation hands out.
    return source->uploadContent(cancel, fileId, "text/plain", {}, session, size,
                                 std::move(producer), token.empty() ? fileId : token);
  }
};

TEST_F(LocalSourceFixture, AnAgreedTrashNeverEndsAsAPermanentDeleteAndTheRetryChecksTheItem) {
  // The setting went off after the page asked about the trash: refused, nothing deleted.
  setUseTrash(false);
  EXPECT_EQ(
      codeOf(source->deleteAsAgreed(root, fileEntry(rootId, "docs/keep.txt"), DeleteMode::trash)),
      "trash-unavailable");
  EXPECT_EQ(readFile(share / "docs" / "keep.txt"), "old keep");

  // A refusing bin; the file is replaced before the user confirms the permanent delete, so
  // the retry leaves the new file alone.
  setUseTrash(true);
  trash->accept = false;
  EXPECT_EQ(
      codeOf(source->deleteAsAgreed(root, fileEntry(rootId, "docs/report.pdf"), DeleteMode::trash)),
      "trash-unavailable");
  std::filesystem::remove(share / "docs" / "report.pdf");
  std::ofstream(share / "docs" / "report.pdf") << "a different, newer report";
  // The path is the same and the token confirms a permanent delete. What stops the call is that
  // the item is no longer the one the bin refused, and this has its own error type.
  EXPECT_THROW(core.onLoop(source->deleteItem(root, fileEntry(rootId, "docs/report.pdf"),
                                              std::string("local-confirmed"))),
               ItemChangedError);
  EXPECT_EQ(readFile(share / "docs" / "report.pdf"), "a different, newer report");

  // Unchanged since the refusal: the confirmed retry deletes it.
  EXPECT_EQ(
      codeOf(source->deleteAsAgreed(root, fileEntry(rootId, "docs/keep.txt"), DeleteMode::trash)),
      "trash-unavailable");
  // The bin is still refusing, so the file can only go by a permanent delete.
  core.onLoop(
      source->deleteItem(root, fileEntry(rootId, "docs/keep.txt"), std::string("local-confirmed")));
  EXPECT_FALSE(std::filesystem::exists(share / "docs" / "keep.txt"));
}

TEST_F(LocalSourceFixture, ChangesActOnTheSharedFolderAndLeaveLocalHistory) {
  const auto made = core.onLoop(source->makeFolder(root, "docs", "made"));
  EXPECT_EQ(made.relativePath, "docs/made");
  EXPECT_TRUE(std::filesystem::is_directory(share / "docs" / "made"));
  const auto renamed =
      core.onLoop(source->renameItem(root, fileEntry(rootId, "docs/a.txt"), "b.txt"));
  EXPECT_EQ(renamed.relativePath, "docs/b.txt");
  EXPECT_EQ(readFile(share / "docs" / "b.txt"), "hello");

  setUseTrash(false);
  // No retry token is given: with the trash switched off, a plain delete is permanent at once.
  const auto gone = core.onLoop(source->deleteItem(root, fileEntry(rootId, "docs/b.txt"), {}));
  EXPECT_EQ(gone.deletedPath, "docs/b.txt");
  EXPECT_EQ(gone.mode, "permanent");
  EXPECT_FALSE(std::filesystem::exists(share / "docs" / "b.txt"));
  // The bin would have accepted the file, so the empty list shows that it was not asked.
  EXPECT_TRUE(trash->binned.empty());

  setUseTrash(true);
  const auto binned = core.onLoop(source->deleteItem(root, fileEntry(rootId, "docs/keep.txt"), {}));
  EXPECT_EQ(binned.mode, "trash");
  EXPECT_EQ(trash->binned, std::vector<std::string>{"keep.txt"});

  // A refusing bin fails with the host's code and keeps the item; any retry token then means
  // the user confirmed a permanent delete.
  trash->accept = false;
  EXPECT_EQ(codeOf(source->deleteItem(root, fileEntry(rootId, "docs/report.pdf"), {})),
            "trash-unavailable");
  EXPECT_TRUE(std::filesystem::exists(share / "docs" / "report.pdf"));
  const auto confirmed = core.onLoop(
      source->deleteItem(root, fileEntry(rootId, "docs/report.pdf"), std::string("confirmed")));
  EXPECT_EQ(confirmed.mode, "permanent");
  EXPECT_FALSE(std::filesystem::exists(share / "docs" / "report.pdf"));

  const auto entries = history();
  std::vector<RecentFileAction> actions;
  for (const auto& e : entries) actions.push_back(e.action);
  // Newest first: the confirmed delete of "report.pdf", "keep.txt" to the trash, the delete of
  // "b.txt", the rename and the new folder. The delete that the bin refused left no entry.
  EXPECT_EQ(actions,
            (std::vector<RecentFileAction>{RecentFileAction::delete_, RecentFileAction::trash,
                                           RecentFileAction::delete_, RecentFileAction::rename,
                                           RecentFileAction::createFolder}));
  EXPECT_EQ(entries[3].oldRelativePath, "docs/a.txt");
  EXPECT_EQ(entries[3].relativePath, "docs/b.txt");
  EXPECT_TRUE(entries[4].isFolder);
  // For a local change the peer is this device itself, under the source's own display name and
  // without a fingerprint.
  for (const auto& e : entries) {
    EXPECT_EQ(e.direction, RecentFileDirection::local);
    EXPECT_EQ(e.peerDeviceType, DeviceType::thisDevice);
    EXPECT_EQ(e.peerAlias, source->displayName());
    EXPECT_FALSE(e.peerFingerprint);
    EXPECT_EQ(e.rootId, rootId);
  }
}

TEST_F(LocalSourceFixture, FailedChangesGiveTheHostsCodesAndNoHistory) {
  struct Case {
    const char* name;
    std::function<std::string()> run;
    const char* code;
  };
  // Each row only stores its call; the loop below runs them one after another on the same share.
  // No row may change anything, or the rows after it would start from another state.
  const std::vector<Case> table = {
      {"folder over a file", [&] { return codeOf(source->makeFolder(root, "docs", "a.txt")); },
       "name-conflict"},
      {"folder with a bad name", [&] { return codeOf(source->makeFolder(root, "docs", "a/b")); },
       "invalid-name"},
      {"folder in a missing folder", [&] { return codeOf(source->makeFolder(root, "none", "x")); },
       "entry-unavailable"},
      {"folder in an unknown root",
       [&] {
         // An unknown root has a code of its own, unlike a missing folder inside a known root.
         return codeOf(source->makeFolder(FileRootDto{"nope", "n", std::nullopt}, "", "x"));
       },
       "root-unavailable"},
      {"rename onto another item",
       [&] {
         return codeOf(source->renameItem(root, fileEntry(rootId, "docs/a.txt"), "keep.txt"));
       },
       "name-conflict"},
      {"rename a missing item",
       [&] { return codeOf(source->renameItem(root, fileEntry(rootId, "docs/none"), "x")); },
       "entry-unavailable"},
      {"rename the root",
       [&] { return codeOf(source->renameItem(root, fileEntry(rootId, ""), "x")); },
       "entry-unavailable"},
      {"delete a missing item",
       [&] { return codeOf(source->deleteItem(root, fileEntry(rootId, "docs/none"), {})); },
       "entry-unavailable"},
      {"delete through a parent path",
       [&] {
         // The path leads back to a file that exists, so the refusal is for the ".." in it and not
         // for a missing item.
         return codeOf(source->deleteItem(root, fileEntry(rootId, "docs/../docs/a.txt"), {}));
       },
       "entry-unavailable"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(), c.code);
  }
  // Checked once after the whole table: an entry left by any of the rows would show here.
  EXPECT_TRUE(history().empty());
  EXPECT_EQ(readFile(share / "docs" / "a.txt"), "hello");
}

// The native side of the channel: names starting with a dot are hidden, the shell calls
// answer as told (false when not told) and are noted.
struct FakeShell {
  std::shared_ptr<channel::LocalMessenger> messenger = std::make_shared<channel::LocalMessenger>();
  std::map<std::string, bool> answers;
  std::vector<std::string> calls;
  FakeShell() {
    // The channel object is a temporary that ends with this statement, while the handler stays
    // with the messenger. The handler holds `this`, so a FakeShell must not be copied or moved
    // once it is built.
    channel::MethodChannel(*messenger, kNativeChannelName)
        .setMethodCallHandler(
            [this](const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result) {
              const auto* map = call.arguments.as<channel::EncodableMap>();
              // Relies on every call carrying a map with a string under "path".
              const std::string path = *map->find("path")->as<std::string>();
              // Answered before the call is noted, so `calls` holds only the shell's actions and
              // the tests need not count how often a name was checked.
              if (call.method == "isFileHidden") {
                result->success(std::filesystem::path(path).filename().string().starts_with("."));
                return;
              }
              calls.push_back(call.method + " " + path);
              result->success(answers[call.method]);
            });
    setNativeMessenger(messenger);
  }
  // The messenger is set globally and its handler points into this object, so it is taken out
  // before the object goes.
  ~FakeShell() { setNativeMessenger(nullptr); }
};

TEST_F(LocalSourceFixture, OpeningHandsTheCheckedFileToTheShellOrItsFileManager) {
  // The shell is expected to get the resolved path. The share therefore goes through canonical
  // first; the texts would differ if a symbolic link lay on the way.
  const std::string file = (std::filesystem::canonical(share) / "docs" / "a.txt").string();
  struct Case {
    const char* name;
    bool opens;
    bool reveals;
    std::vector<std::string> calls;
    bool succeeds;
  };
  // The file manager is the second choice: revealFile is called only after openFile has answered
  // false. Only when both answer false does the open fail.
  const std::vector<Case> table = {
      {"opened", true, false, {"openFile " + file}, true},
      {"shown instead", false, true, {"openFile " + file, "revealFile " + file}, true},
      {"neither", false, false, {"openFile " + file, "revealFile " + file}, false},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    // A new shell for each row, so the noted calls start empty.
    FakeShell shell;
    shell.answers = {{"openFile", c.opens}, {"revealFile", c.reveals}};
    const std::size_t before = history().size();
    const std::string outcome = core.onLoop([&]() -> asio::awaitable<std::string> {
      try {
        co_await source->openItem(root, fileEntry(rootId, "docs/a.txt"));
        co_return "ok";
      } catch (const std::filesystem::filesystem_error& error) {
        const std::string what = error.what();
        // what() of a filesystem_error puts its own text around the message, so the message is
        // searched for rather than compared. Any other text is passed on whole and shows up in the
        // failed check.
        co_return what.find(kOpenFileFailedMessage) != std::string::npos
            ? std::string(kOpenFileFailedMessage)
            : what;
      }
    }());
    EXPECT_EQ(outcome, c.succeeds ? "ok" : kOpenFileFailedMessage);
    EXPECT_EQ(shell.calls, c.calls);
    // (A repeated open of the same file merges into its first entry.)
    const auto entries = history();
    if (c.succeeds) {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries.front().action, RecentFileAction::openLocal);
      EXPECT_EQ(entries.front().relativePath, "docs/a.txt");
    } else {
      // The successful rows before this one left a single merged entry, and the failed open must
      // not add to it.
      EXPECT_EQ(entries.size(), before);
    }
  }

  // Paths the shared-root checks refuse never reach the platform.
  FakeShell shell;
  shell.answers = {{"openFile", true}};
  std::ofstream(share / ".secret") << "hidden";
  // In turn: out of the root, missing, hidden by the shell's answer, and a folder where a file is
  // needed. The shell would open any file it is given, so the empty call list at the end shows
  // that the checks come first.
  for (const char* path : {"docs/../../outside", "docs/none", ".secret", "docs"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(codeOf(source->openItem(root, fileEntry(rootId, path))), "entry-unavailable");
  }
  EXPECT_EQ(codeOf(source->openItem(FileRootDto{"nope", "n", std::nullopt},
                                    fileEntry("nope", "docs/a.txt"))),
            "root-unavailable");
  EXPECT_TRUE(shell.calls.empty());
}

TEST_F(LocalSourceFixture, UploadsAskAboutConflictsAndCommitWholeFiles) {
  const std::vector<UploadFileMetadataDto> files = {
      {"f1", "report.pdf", 10, std::nullopt, std::nullopt},
      {"f2", "new.txt", 5, std::nullopt, std::nullopt},
      {"f3", "keep.txt", 8, std::nullopt, std::nullopt},
  };
  // Without a decision only the clashing file without a policy is reported, and nothing of
  // the refused preparation stays behind.
  try {
    // "keep.txt" clashes too but has its policy, and "new.txt" is free, which leaves "report.pdf"
    // as the one conflict.
    prepare(files, {{"f3", "replace"}});
    ADD_FAILURE() << "conflicts were not reported";
  } catch (const PeerApiError& error) {
    EXPECT_EQ(error.code, "name-conflict");
    EXPECT_EQ(error.message, "Upload conflicts require a decision");
    EXPECT_EQ(boost::json::serialize(error.details),
              R"({"conflicts":[{"fileId":"f1","name":"report.pdf","reason":"exists"}]})");
  }
  EXPECT_TRUE(temporariesIn(share / "docs").empty());

  const auto prepared = prepare(files, {{"f1", "keepBoth"}, {"f3", "replace"}});
  ASSERT_EQ(prepared.files.size(), 3u);
  // The free name is settled during preparation, so the caller knows it before sending a byte.
  // This form, " (2)", differs from the "-2" that findUniqueLocalPath gives.
  EXPECT_EQ(prepared.files.at("f1").targetName, "report (2).pdf");
  EXPECT_EQ(prepared.files.at("f2").targetName, "new.txt");
  EXPECT_EQ(prepared.files.at("f3").token, "f3");
  // Every accepted file has its temporary from preparation on, before any content arrives.
  EXPECT_EQ(temporariesIn(share / "docs").size(), 3u);
  const std::string session = prepared.sessionId;

  const auto stored = core.onLoop(upload(session, "f2", "fresh"));
  EXPECT_EQ(stored.relativePath, "docs/new.txt");
  EXPECT_EQ(readFile(share / "docs" / "new.txt"), "fresh");

  // Refused before anything is written: a token that is not the file id, an unknown session,
  // a file already stored.
  EXPECT_EQ(codeOf(upload(session, "f1", "0123456789", {}, "wrong")), "token-invalid");
  EXPECT_EQ(codeOf(upload("unknown", "f1", "0123456789")), "token-invalid");
  EXPECT_EQ(codeOf(upload(session, "f2", "fresh")), "token-invalid");

  // A changed file (more or fewer bytes than declared) never replaces the old one; the same
  // file may then be sent again.
  EXPECT_EQ(codeOf(upload(session, "f3", "new keep!")), "size-mismatch");
  // Three bytes against the eight declared, after nine in the call above, so both too few and too
  // many are covered.
  EXPECT_EQ(codeOf(upload(session, "f3", "new")), "size-mismatch");
  EXPECT_EQ(readFile(share / "docs" / "keep.txt"), "old keep");
  // The temporary of f2 went with its commit and that of f3 with the failed tries.
  EXPECT_EQ(temporariesIn(share / "docs").size(), 1u);  // f1's, still waiting
  // Eight bytes, as declared. The retry works under the same session and token although the
  // temporary made for f3 in preparation is gone.
  core.onLoop(upload(session, "f3", "new keep"));
  EXPECT_EQ(readFile(share / "docs" / "keep.txt"), "new keep");

  // Canceled in the middle: nothing half-written stays, and the same token works again.
  auto cancel = std::make_shared<CancelToken>();
  // The token is canceled when the second piece is asked for, with "012" already handed out.
  EXPECT_EQ(codeOf(upload(session, "f1", "0123456789", cancel)), "canceled");
  EXPECT_TRUE(temporariesIn(share / "docs").empty());
  EXPECT_FALSE(std::filesystem::exists(share / "docs" / "report (2).pdf"));
  EXPECT_TRUE(source->knowsUploadSession(session));
  core.onLoop(upload(session, "f1", "0123456789"));
  EXPECT_EQ(readFile(share / "docs" / "report (2).pdf"), "0123456789");
  EXPECT_EQ(readFile(share / "docs" / "report.pdf"), "old report");
  // f1 was the last file outstanding, so the session ends with it. After the cancel above it was
  // still known, because f1 had yet to be stored.
  EXPECT_FALSE(source->knowsUploadSession(session));

  // An upload's call can return before its entry is in the history, so the list is waited for. The
  // refused, mismatched and canceled tries add nothing to the three.
  const auto entries = historyOf(3);
  ASSERT_EQ(entries.size(), 3u);
  for (const auto& e : entries) {
    EXPECT_EQ(e.action, RecentFileAction::upload);
    EXPECT_EQ(e.direction, RecentFileDirection::local);
  }
  // Newest first: f1 was stored last, and its entry carries the name it was given and not the one
  // it was sent with.
  EXPECT_EQ(entries[0].relativePath, "docs/report (2).pdf");
}

TEST_F(LocalSourceFixture, SessionsStayWithTheirRootAndACancelRemovesTheirTemporaries) {
  std::filesystem::create_directories(core.home / "other" / "docs");
  const std::string otherId = core.shareFolder(core.home / "other");
  const FileRootDto other{otherId, "other", std::nullopt};

  const auto first = prepare({{"f1", "one.txt", 1, std::nullopt, std::nullopt}});
  const auto joined =
      prepare({{"f2", "two.txt", 1, std::nullopt, std::nullopt}}, {}, first.sessionId);
  EXPECT_EQ(joined.sessionId, first.sessionId);
  // The session id passed here belongs to the first root. It is not joined and is no error either:
  // the call opens a new session for the other root.
  const auto elsewhere =
      prepare({{"f3", "three.txt", 1, std::nullopt, std::nullopt}}, {}, first.sessionId, other);
  EXPECT_NE(elsewhere.sessionId, first.sessionId);
  // One for each file of the joined session; the third file's temporary lies in the other root.
  EXPECT_EQ(temporariesIn(share / "docs").size(), 2u);

  core.onLoop(source->cancelUpload(first.sessionId));
  EXPECT_TRUE(temporariesIn(share / "docs").empty());
  EXPECT_EQ(temporariesIn(core.home / "other" / "docs").size(), 1u);
  // One byte is what f1 declared, so the refusal comes from the canceled session and not from the
  // size.
  EXPECT_EQ(codeOf(upload(first.sessionId, "f1", "x")), "token-invalid");
  EXPECT_FALSE(std::filesystem::exists(share / "docs" / "one.txt"));
  core.onLoop(upload(elsewhere.sessionId, "f3", "3"));
  EXPECT_EQ(readFile(core.home / "other" / "docs" / "three.txt"), "3");
}

// Open-with and drag-out hand several checked files, from any roots, to one action.
TEST_F(LocalSourceFixture, LocalFilesReachOneActionInItemOrderOrNotAtAll) {
  FakeShell shell;  // answers which names are hidden
  std::filesystem::create_directories(core.home / "other");
  std::ofstream(core.home / "other" / "b.txt") << "b";
  const std::string otherId = core.shareFolder(core.home / "other");
  const FileRootDto other{otherId, "other", std::nullopt};
  const auto canonical = [](const std::filesystem::path& p) {
    return std::filesystem::canonical(p).string();
  };
  // The roots alternate on purpose: paths grouped by root would come out in another order than the
  // items.
  const std::vector<LocalFileItem> items = {
      {root, fileEntry(rootId, "docs/report.pdf")},
      {other, fileEntry(otherId, "b.txt")},
      {root, fileEntry(rootId, "docs/a.txt")},  // the same folder again
  };
  std::vector<std::string> seen;
  // What the action returns becomes the result of withLocalFiles, here the number of paths.
  const auto count = core.onLoop(source->withLocalFiles(
      items, [&](std::vector<std::string> paths) -> asio::awaitable<std::size_t> {
        seen = paths;
        co_return paths.size();
      }));
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(seen, (std::vector<std::string>{canonical(share / "docs" / "report.pdf"),
                                            canonical(core.home / "other" / "b.txt"),
                                            canonical(share / "docs" / "a.txt")}));

  // One refused item and the action never runs.
  std::ofstream(share / ".secret") << "hidden";
  struct Case {
    const char* name;
    LocalFileItem bad;
    std::string code;
  };
  const std::vector<Case> refused = {
      {"hidden", {root, fileEntry(rootId, ".secret")}, "entry-unavailable"},
      {"outside", {root, fileEntry(rootId, "docs/../../outside")}, "entry-unavailable"},
      {"missing", {other, fileEntry(otherId, "gone.txt")}, "entry-unavailable"},
      {"unknown root",
       {FileRootDto{"nope", "n", std::nullopt}, fileEntry("nope", "a.txt")},
       "root-unavailable"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    bool ran = false;
    // The first item is a good one, so a single passed check is not enough to start the action:
    // all items are checked before it runs.
    EXPECT_EQ(codeOf(runLocalFileOperation(*source, {items[0], c.bad},
                                           [&](std::vector<std::string>) -> asio::awaitable<void> {
                                             ran = true;
                                             co_return;
                                           })),
              c.code);
    EXPECT_FALSE(ran);
  }

  // The action's own failures: a file-system one is "entry-unavailable", others pass.
  EXPECT_EQ(codeOf(source->withLocalFiles(items,
                                          [](std::vector<std::string>) -> asio::awaitable<void> {
                                            throw std::filesystem::filesystem_error(
                                                "copy", std::make_error_code(std::errc::io_error));
                                            // Not reached, but it makes the lambda a coroutine, so
                                            // the error is thrown when the action is awaited and
                                            // not when it is called.
                                            co_return;
                                          })),
            "entry-unavailable");
  // codeOf does not turn a plain runtime_error into a code, so this one is caught here and its
  // text compared.
  const std::string passed = core.onLoop([&]() -> asio::awaitable<std::string> {
    auto refuse = [](std::vector<std::string>) -> asio::awaitable<void> {
      throw std::runtime_error("drag refused");
      co_return;
    };
    try {
      co_await source->withLocalFiles(items, refuse);
    } catch (const std::runtime_error& error) {
      co_return error.what();
    }
    co_return "ok";
  }());
  EXPECT_EQ(passed, "drag refused");
}

// A change of this device waits for an operation of the host that holds the same folder.
TEST_F(LocalSourceFixture, ChangesQueueBehindTheHostsOperationOnTheSameFolder) {
  // Held through a pointer so that the test can give the turn back at a moment of its choice.
  auto turn = std::make_shared<PathLockTable::Turn>();
  core.onLoop([&]() -> asio::awaitable<void> {
    *turn = co_await core.container.read(pathLocksProvider).acquire(rootId + "/docs");
  }());
  // The coroutine uses the lambda's captures while it waits, so the lambda is a named local that
  // outlives it; a temporary would be gone by then.
  auto later = [&]() -> asio::awaitable<std::string> {
    const auto made = co_await source->makeFolder(root, "docs", "later");
    co_return made.relativePath;
  };
  // Started without waiting for it: onLoop would block the test's thread until the folder is
  // released, and only this thread releases it.
  auto pending = asio::co_spawn(core.loop.executor(), later(), asio::use_future);
  // Another folder is not held up.
  core.onLoop(source->makeFolder(root, "", "now"));
  // The timeout is the expected result. "now" was started after "later" and is already made, so
  // "later" has had its chance to run and is held by the lock.
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_FALSE(std::filesystem::exists(share / "docs" / "later"));
  // Dropping the only pointer destroys the turn and lets the waiting change go on. It happens on
  // the loop, where the turn was acquired.
  core.sync([&] {
    turn.reset();
    return 0;
  });
  // Blocks until the change is through, and would rethrow its error if it had failed.
  EXPECT_EQ(pending.get(), "docs/later");
}

}  // namespace
}  // namespace qv
