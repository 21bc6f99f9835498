/*
 * Checks how entries below a shared folder are named, described, locked, listed, walked, opened
 * and cleaned up. The naming rules run as plain tables, once for Windows and once for Linux; the
 * disk tests lay out real files, links and pipes under a fixture's shared folder and run the file
 * system's coroutines on the fixture's loop. Refusals arrive as FileOperationException, and small
 * helpers turn them into their code, or "ok", so a test can compare texts. Two tests on folder
 * reading check that no name is lost, doubled or paired with another's status.
 */
#include "host/shared_root_file_system.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <set>

#include "host/tests/file_api_fixture.hpp"

namespace qv::fileapi_test {
namespace {

// Other exception types are not caught here and fail the test, so "ok" means that the action
// really returned.
std::string codeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const FileOperationException& error) {
    return error.code();
  }
  return "ok";
}

TEST(RelativePathRules, Table) {
  struct Case {
    std::string path;
    bool allowEmpty;
    std::string windows;  // "ok" or the error code on a Windows file system
    std::string posix;    // the same on a Linux one
  };
  const std::string bad = "entry-unavailable";
  // On Linux a backslash and a colon are ordinary characters in a name, so "a:b" passes there and
  // fails on Windows. "a/:/.." fails on both: its ":" part is a fine Linux name, but ".." is not.
  // The row with a NUL byte states its length, since the literal alone would end at "a". Reserved
  // names are matched with their case, which is why the upper-case one passes.
  const std::vector<Case> cases = {
      {"a/b", true, "ok", "ok"},
      {"a b/c.d", true, "ok", "ok"},
      {"", true, "ok", "ok"},
      {"", false, bad, bad},
      {"a//b", true, bad, bad},
      {"a/", true, bad, bad},
      {"/a", true, bad, bad},
      {"//a", true, bad, bad},
      {"./a", true, bad, bad},
      {"a/../b", true, bad, bad},
      {"..", true, bad, bad},
      {"a\\../b", true, bad, "ok"},  // one name on Linux, not a step up
      {"C:x", true, bad, "ok"},
      {"C:/x", true, bad, "ok"},
      {"a:b", true, bad, "ok"},
      {"10:30 meeting.txt", true, bad, "ok"},
      {"a\\b", true, bad, "ok"},
      {"\\\\server\\share", true, bad, "ok"},
      {"/\\a", true, bad, bad},
      {"a/:/..", true, bad, bad},
      {std::string("a\0b", 3), true, bad, bad},
      {"a/.quorvane-upload-1-2.part", true, bad, bad},
      {".quorvane-replace-backup-1-2", true, bad, bad},
      {".QUORVANE-UPLOAD-1", true, "ok", "ok"},
      {"name. /trailing ", true, "ok", "ok"},
  };
  for (const auto& c : cases) {
    // The style is passed in, so both sets of rules are tested on whichever system the tests run.
    for (const auto style : {PathStyle::windows, PathStyle::posix}) {
      std::string result;
      const std::string code =
          codeOf([&] { result = normalizeRelativePath(c.path, c.allowEmpty, style); });
      EXPECT_EQ(code, style == PathStyle::windows ? c.windows : c.posix)
          << "path '" << c.path << "' windows " << (style == PathStyle::windows);
      if (code == "ok") {
        // An accepted path comes back byte for byte: "name. /trailing " keeps its dot and its
        // spaces, although validateFileName refuses a name that ends in either.
        EXPECT_EQ(result, c.path);
      }
    }
  }
  // The Linux build follows the Linux rules.
  EXPECT_EQ(codeOf([] { normalizeRelativePath("a:b"); }),
            kHostPathStyle == PathStyle::windows ? bad : "ok");
}

TEST(FileNameRules, Table) {
  // Device names are refused on Linux as well, in any case and with an extension, as in "con.txt"
  // and "Lpt9.log". Only the whole stem counts, so "CONSOLE" and "com10" are allowed further down.
  // The explicit length of 4 keeps the NUL byte in the name.
  const std::vector<std::string> refusedEverywhere = {"",
                                                      ".",
                                                      "..",
                                                      "CON",
                                                      "con.txt",
                                                      "com1.log",
                                                      "Lpt9.log",
                                                      "a.",
                                                      "a ",
                                                      "a<b",
                                                      "a|b",
                                                      "a?b",
                                                      "a*b",
                                                      "a\"b",
                                                      "a/b",
                                                      "/a",
                                                      "tab\there",
                                                      std::string("nul\0", 4),
                                                      ".quorvane-upload-1-2"};
  const std::vector<std::string> refusedOnWindows = {"a\\b", "a:b", "C:", "10:30 meeting.txt",
                                                     "\\\\server"};
  const std::vector<std::string> allowed = {"CONSOLE", ".hidden", "a.b.c", "com10", "résumé.pdf"};
  for (const auto style : {PathStyle::windows, PathStyle::posix}) {
    const bool windows = style == PathStyle::windows;
    // Takes the expected verdict, so one list can serve both styles: the Windows-only names are
    // passed with `!windows` and must be accepted in the Linux round.
    const auto check = [&](const std::string& name, bool ok) {
      EXPECT_EQ(codeOf([&] { validateFileName(name, style); }), ok ? "ok" : "invalid-name")
          << "name '" << name << "' windows " << windows;
    };
    for (const auto& name : refusedEverywhere) check(name, false);
    for (const auto& name : refusedOnWindows) check(name, !windows);
    for (const auto& name : allowed) check(name, true);
  }
}

TEST(DescribeEntry, ExtensionAndMimeRules) {
  EntryStatus file{EntryKind::file, 12, 1700000000123, 0, 0};
  struct Case {
    std::string name;
    std::string extension;
    std::optional<std::string> mime;
  };
  // The extension is the lower-cased text after the last dot, so "a.tar.gz" gives "gz". A leading
  // dot does not start one, and a dot alone is not enough: "notes.backup" gets neither extension
  // nor type.
  for (const auto& c : std::vector<Case>{{"Photo.JPG", "jpg", "image/jpeg"},
                                         {".hidden", "", std::nullopt},
                                         {"a.tar.gz", "gz", "application/gzip"},
                                         {"notes.backup", "", std::nullopt},
                                         {"README", "", std::nullopt}}) {
    const FileEntryDto entry = describeEntry("r", "docs", c.name, file);
    EXPECT_EQ(entry.relativePath, "docs/" + c.name);
    EXPECT_EQ(entry.extension, c.extension) << c.name;
    EXPECT_EQ(entry.mimeType, c.mime) << c.name;
    EXPECT_EQ(entry.sizeBytes, 12);
  }
  // As a file this name would get an extension and a type. A folder gets neither, and the 4096
  // bytes in its status are not passed on as a size.
  const FileEntryDto folder =
      describeEntry("r", "", "Music.mp3", EntryStatus{EntryKind::folder, 4096, 5, 0, 0});
  EXPECT_EQ(folder.kind, FileEntryKind::directory);
  EXPECT_EQ(folder.extension, "");
  EXPECT_EQ(folder.sizeBytes, std::nullopt);
  EXPECT_EQ(folder.mimeType, std::nullopt);
  EXPECT_EQ(folder.modifiedMs, 5);
  // A link is refused outright rather than described as what it points to.
  EXPECT_EQ(codeOf([] { describeEntry("r", "", "x", EntryStatus{EntryKind::link}); }),
            "entry-unavailable");
}

// --- Path locks ----------------------------------------------------------------------

TEST(PathLocks, SameFolderRunsInArrivalOrderDifferentFoldersOverlap) {
  AppLoop loop;
  loop.start();
  auto fs = std::make_shared<SharedRootFileSystem>([] { return std::vector<SharedRoot>{}; }, false,
                                                   FileSystemServices{});
  std::vector<std::string> events;
  // The parameters are taken by value, so they live in the coroutine's frame while it waits for
  // the lock; `events` is reached by reference and is touched on the loop until the test reads it.
  auto job = [&](std::string key, std::string folder, int ms,
                 bool failing) -> asio::awaitable<void> {
    auto action = [&, key, ms, failing]() -> asio::awaitable<void> {
      events.push_back(key + " start");
      asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(ms));
      co_await timer.async_wait(asio::use_awaitable);
      events.push_back(key + " end");
      // Thrown while the lock is held, to show that a failing action still lets the next one in.
      if (failing) throw FileOperationException(filecode::kWriteFailed);
    };
    const std::string root = "root";
    try {
      co_await fs->withPathLock(root, folder, action);
    } catch (const FileOperationException&) {
      events.push_back(key + " failed");
    }
  };
  auto all = [&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    auto first = asio::co_spawn(executor, job("first", "a", 60, true), asio::use_future);
    auto second = asio::co_spawn(executor, job("second", "a", 10, false), asio::use_future);
    auto other = asio::co_spawn(executor, job("other", "a/b", 10, false), asio::use_future);
    // This wait keeps the loop going until the jobs are done: the two on "a" need about 60 + 10 ms
    // in turn, well under 150. Calling get() on the futures here would block the loop that the
    // jobs run on, and dropping the futures does not wait for them.
    asio::steady_timer timer(executor, std::chrono::milliseconds(150));
    co_await timer.async_wait(asio::use_awaitable);
    (void)first;
    (void)second;
    (void)other;
  };
  asio::co_spawn(loop.executor(), all(), asio::use_future).get();
  // "first" holds "a" for 60 ms while "other", on "a/b", starts and ends within it: a lock on a
  // folder does not cover its subfolders. "second" arrived while "a" was held, so it starts after
  // "first" has ended and its failure has been reported.
  const std::vector<std::string> expected = {"first start", "other start",  "other end",
                                             "first end",   "first failed", "second start",
                                             "second end"};
  EXPECT_EQ(events, expected);
  // The size is read on the loop, where the locks are used. Zero means that a folder's entry goes
  // away once nobody holds or awaits it, also after a failed action, so the table does not grow
  // with each path ever locked.
  const std::size_t left =
      asio::co_spawn(
          loop.executor(),
          [&]() -> asio::awaitable<std::size_t> { co_return fs->services().locks->size(); },
          asio::use_future)
          .get();
  EXPECT_EQ(left, 0u);
  // The folder to lock goes through the path rules as well, so a step up is refused even for an
  // action that does nothing.
  EXPECT_EQ(codeOf([&] {
              asio::co_spawn(
                  loop.executor(),
                  [&]() -> asio::awaitable<void> {
                    const std::string root = "root";
                    auto nothing = []() -> asio::awaitable<void> { co_return; };
                    co_await fs->withPathLock(root, "../x", nothing);
                  },
                  asio::use_future)
                  .get();
            }),
            "entry-unavailable");
  // The loop was declared first and would be destroyed last, so it is stopped and joined here,
  // before the events and closures that its work refers to are gone.
  loop.stop();
  loop.join();
}

// --- On disk -------------------------------------------------------------------------

class OnDisk : public ::testing::Test {
 protected:
  // The coroutine counterpart of codeOf: onLoop runs the task on the fixture's loop and rethrows
  // its exception here.
  std::string code(asio::awaitable<void> task) {
    try {
      f.onLoop(std::move(task));
    } catch (const FileOperationException& error) {
      return error.code();
    }
    return "ok";
  }
  std::string listCode(const std::string& path) {
    auto fs = f.fileSystem();
    // The file system and the path are parameters, not captures, so the coroutine's frame has its
    // own copies and does not depend on the closure.
    return code([](SharedRootFileSystem fs, std::string path) -> asio::awaitable<void> {
      co_await fs.listDirectory(FileApiFixture::kRootId, path);
    }(fs, path));
  }
  // Tells only whether the download opens; what was opened is dropped again without being read.
  std::string downloadCode(const std::string& path) {
    auto fs = f.fileSystem();
    return code([](SharedRootFileSystem fs, std::string path) -> asio::awaitable<void> {
      co_await fs.openDownload(FileApiFixture::kRootId, path);
    }(fs, path));
  }
  // Keeps the order of the listing, so comparing the result checks the sorting as well as the
  // content.
  std::vector<std::string> listNames(const std::string& path) {
    auto fs = f.fileSystem();
    FileListDto list = f.onLoop(fs.listDirectory(FileApiFixture::kRootId, path));
    std::vector<std::string> names;
    for (const auto& entry : list.entries) names.push_back(entry.name);
    return names;
  }
  // GoogleTest builds a new OnDisk for each test, so files, roots and settings do not carry over
  // from one to the next.
  FileApiFixture f;
};

TEST_F(OnDisk, LinksAreNeverFollowedNorListed) {
  const fs::path outside = f.home / "outside";
  writeFile(outside / "secret.txt", "secret");
  writeFile(f.shared / "inside" / "file.txt", "x");
  fs::create_directory_symlink(outside, f.shared / "out");
  // This link stays inside the shared folder and is refused like the two that lead out: what
  // counts is that a path goes through a link, not where it ends up.
  fs::create_directory_symlink(f.shared / "inside", f.shared / "in");
  fs::create_symlink(outside / "secret.txt", f.shared / "secret-link.txt");

  // The three links are left out without an error, while asking for one by its path is refused
  // below.
  EXPECT_EQ(listNames(""), (std::vector<std::string>{"inside"}));
  EXPECT_EQ(downloadCode("out/secret.txt"), "entry-unavailable");
  EXPECT_EQ(downloadCode("in/file.txt"), "entry-unavailable");
  EXPECT_EQ(downloadCode("secret-link.txt"), "entry-unavailable");
  EXPECT_EQ(listCode("in"), "entry-unavailable");
  EXPECT_EQ(downloadCode("inside/file.txt"), "ok");
  EXPECT_EQ(downloadCode("inside"), "entry-unavailable");  // a folder is not a file
  EXPECT_EQ(listCode("inside/file.txt"), "entry-unavailable");
  EXPECT_EQ(downloadCode("missing.txt"), "entry-unavailable");

  // A shared folder that is itself a link, or is gone, is unavailable as a whole.
  fs::create_directory_symlink(f.shared, f.home / "linked-root");
  f.setRoots({SharedRoot{FileApiFixture::kRootId, "L", (f.home / "linked-root").string(),
                         DateTime::nowUtc(), std::nullopt}});
  // A different code from the one for a single bad entry: here the root itself cannot be opened,
  // so no path below it can work.
  EXPECT_EQ(listCode(""), "root-unavailable");
  f.setRoots({SharedRoot{FileApiFixture::kRootId, "G", (f.home / "gone").string(),
                         DateTime::nowUtc(), std::nullopt}});
  EXPECT_EQ(listCode(""), "root-unavailable");
  // Asking for the time of a missing root gives an empty answer instead of the exception that
  // listing it raises.
  EXPECT_EQ(f.onLoop(f.fileSystem().rootModifiedTime(FileApiFixture::kRootId)), std::nullopt);
}

TEST_F(OnDisk, ListingOrderSkipsReservedAndHiddenNames) {
  fs::create_directories(f.shared / "b");
  fs::create_directories(f.shared / "A");
  writeFile(f.shared / "a.txt");
  writeFile(f.shared / "B.txt");
  writeFile(f.shared / ".quorvane-upload-1-2.part");
  writeFile(f.shared / ".quorvane-replace-backup-1-2");
  writeFile(f.shared / ".dotfile");
  ::mkfifo((f.shared / "pipe").c_str(), 0600);

  // Folders come first, then files, each group sorted without regard to case, so "a.txt" stands
  // before "B.txt". The pipe is missing because it is neither a file nor a folder.
  EXPECT_EQ(listNames(""), (std::vector<std::string>{"A", "b", "a.txt", "B.txt"}));
  EXPECT_EQ(downloadCode(".dotfile"), "entry-unavailable");
  EXPECT_EQ(downloadCode("pipe"), "entry-unavailable");
  // Showing hidden names also makes them downloadable. It does not reach the reserved upload and
  // backup names, which stay out of the listing, and the upload leftover still cannot be opened.
  f.setShowHidden(true);
  EXPECT_EQ(listNames(""), (std::vector<std::string>{"A", "b", ".dotfile", "a.txt", "B.txt"}));
  EXPECT_EQ(downloadCode(".dotfile"), "ok");
  EXPECT_EQ(downloadCode(".quorvane-upload-1-2.part"), "entry-unavailable");
}

TEST_F(OnDisk, ListingComparesWholeLowerCasedNames) {
  // Each row is already in the order the listing must give. After lower-casing, "quarterly report
  // 2024" is followed by "-a", "-b" and ".txt", because '-' is one below '.'; a space is lower
  // than both, so "quarterly report" comes before "quarterly-report". Bytes above ASCII must
  // compare as unsigned, or the accented name would come first.
  const std::vector<std::vector<std::string>> cases = {
      // Long shared beginnings, a name that begins another, case that differs only late, and
      // bytes above ASCII.
      {"Quarterly", "quarterly report", "Quarterly Report 2024-a.txt",
       "quarterly report 2024-B.txt", "QUARTERLY REPORT 2024.txt", "quarterly-report",
       "quarterlyreport", "quarterly\xc3\xa9"},
      // Names shorter than eight bytes and differences within the first eight; '_' lies
      // between the upper and the lower case letters, so a fold to upper case misplaces it.
      {"_x", "a", "ab", "Ab c", "B", "z", "\xc3\xa9"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::vector<std::string>& expected = cases[i];
    const std::string folder = "case" + std::to_string(i);
    SCOPED_TRACE(folder);
    // Written last name first, so a listing that merely kept the order of creation would fail.
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) {
      writeFile(f.shared / folder / *it);
    }
    EXPECT_EQ(listNames(folder), expected);
  }
}

TEST_F(OnDisk, ApplicationDataIsNeverServed) {
  FileApiFixture guarded(FixtureOptions{{}, true});
  const fs::path appdata = guarded.home / "appdata";
  writeFile(appdata / "preferences.json", "{}");
  writeFile(guarded.home / "notes.txt", "n");
  // The user shares the whole home folder, which holds the application's data.
  guarded.setRoots({SharedRoot{FileApiFixture::kRootId, "Home", guarded.home.string(),
                               DateTime::nowUtc(), std::nullopt}});
  auto fs = guarded.fileSystem();
  FileListDto list = guarded.onLoop(fs.listDirectory(FileApiFixture::kRootId, ""));
  for (const auto& entry : list.entries) EXPECT_NE(entry.name, "appdata");
  // The loop above would pass on an empty list, so this makes sure that there was something to
  // look at.
  EXPECT_FALSE(list.entries.empty());
  auto download = [&](std::string path) -> std::string {
    try {
      guarded.onLoop([](SharedRootFileSystem fs, std::string path) -> asio::awaitable<void> {
        co_await fs.openDownload(FileApiFixture::kRootId, path);
      }(fs, path));
    } catch (const FileOperationException& error) {
      return error.code();
    }
    return "ok";
  };
  // Leaving the folder out of the listing is not enough; a caller who knows the path must be
  // refused too, while a neighbour of that folder can still be opened.
  EXPECT_EQ(download("appdata/preferences.json"), "entry-unavailable");
  EXPECT_EQ(download("notes.txt"), "ok");
  std::size_t walked = 0;
  // The count is passed by reference into the coroutine, which works because onLoop does not
  // return before the walk has ended.
  guarded.onLoop([](SharedRootFileSystem fs, std::size_t& walked) -> asio::awaitable<void> {
    auto walk = fs.walkTree(FileApiFixture::kRootId, "");
    while (auto files = co_await walk->next()) {
      for (const auto& file : *files) {
        EXPECT_FALSE(file.relativePath.starts_with("appdata")) << file.relativePath;
        ++walked;
      }
    }
  }(fs, walked));
  EXPECT_GT(walked, 0u);
  // Sharing the data folder itself (or a folder in it) gives nothing.
  guarded.setRoots({SharedRoot{FileApiFixture::kRootId, "Data", appdata.string(),
                               DateTime::nowUtc(), std::nullopt}});
  // `download` uses the file system object made before setRoots and still meets the new root, so
  // roots are looked up for each call. Here the root itself is refused, hence the other code.
  EXPECT_EQ(download("preferences.json"), "root-unavailable");
}

TEST_F(OnDisk, WalkIsBreadthFirstAndStopsWhenCanceled) {
  writeFile(f.shared / "top.txt");
  writeFile(f.shared / "one" / "mid.txt");
  writeFile(f.shared / "one" / "two" / "deep.txt");
  writeFile(f.shared / "one" / ".hidden" / "no.txt");
  auto fs = f.fileSystem();
  // Collects the files of the whole walk. An exception would reach the test, so the cancelled run
  // below also shows that a cancelled walk just ends.
  auto paths = [&](CancelTest cancel) {
    return f.onLoop([](SharedRootFileSystem fs,
                       CancelTest cancel) -> asio::awaitable<std::vector<std::string>> {
      std::vector<std::string> found;
      auto walk = fs.walkTree(FileApiFixture::kRootId, "", cancel);
      while (auto files = co_await walk->next()) {
        for (const auto& file : *files) found.push_back(file.relativePath);
      }
      co_return found;
    }(fs, std::move(cancel)));
  };
  // One level is finished before the next begins. Nothing from ".hidden" appears, as a hidden
  // folder is not entered.
  EXPECT_EQ(paths({}), (std::vector<std::string>{"top.txt", "one/mid.txt", "one/two/deep.txt"}));
  int asked = 0;
  // The first question is answered no and later ones yes, so at most "top.txt", the one file of
  // the first folder, may come out.
  EXPECT_TRUE(paths([&] { return ++asked > 1; }).size() <= 1);
}

TEST(FolderNames, EveryNameOnceAcrossManyReadsWhateverTheRequestSizes) {
  FileApiFixture f;
  std::set<std::string> expected;
  // The names alone come to roughly 77,000 bytes, so the reader is tested well beyond a small
  // folder.
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "name-" + std::to_string(i) + "-with-some-length";
    writeFile(f.shared / name);
    expected.insert(name);
  }
  fs::create_directory(f.shared / "sub");
  expected.insert("sub");
  const int folder = ::open(f.shared.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  auto reader = readFolderNames(std::make_shared<const FileDescriptor>(folder));
  // A multiset keeps repeats, so a name handed out twice makes the final comparison fail; a set
  // would hide it.
  std::multiset<std::string> seen;
  const std::size_t sizes[] = {0, 1, 7, 500};
  // Each fifth turn asks for a single name, the others for a group whose size follows turn % 4. As
  // 4 and 5 share no divisor, the single read falls after different sizes: after 500 on turn 4,
  // after 0 on turn 9. Both calls must therefore go on from the same position.
  for (std::size_t turn = 0;; ++turn) {
    if (turn % 5 == 4) {
      auto name = reader->nextName();
      if (!name) break;
      seen.insert(*name);
      continue;
    }
    const std::size_t most = sizes[turn % 4];
    auto names = reader->nextNames(most);
    EXPECT_LE(names.size(), most);
    // An empty answer means the end only if something was asked for; a request for 0 names is
    // empty while names remain.
    if (names.empty() && most > 0) break;
    seen.insert(names.begin(), names.end());
  }
  EXPECT_EQ(seen, std::multiset<std::string>(expected.begin(), expected.end()));
  // Once at its end the reader stays there and does not begin again.
  EXPECT_TRUE(reader->nextNames(10).empty());
}

// Hands the real names over in large groups, with names of children that are gone (their
// status cannot be read) mixed in, and records the order it gave.
class GroupsWithGoneNamesReader : public FolderReader {
 public:
  // Reads the inner reader to its end at once and puts an invented name before each 50th real one.
  // With the 700 files and 3 folders of the test below that makes 14 names without a child.
  GroupsWithGoneNamesReader(std::unique_ptr<FolderReader> inner,
                            std::shared_ptr<std::vector<std::string>> given)
      : given_(std::move(given)) {
    int count = 0;
    while (auto name = inner->nextName()) {
      if (++count % 50 == 0) names_.push_back("gone-" + std::to_string(count));
      names_.push_back(std::move(*name));
    }
  }
  std::optional<std::string> nextName() override {
    // Goes through nextNames, so a name taken singly is recorded in `given_` as well.
    auto names = nextNames(1);
    if (names.empty()) return std::nullopt;
    return names.front();
  }
  std::vector<std::string> nextNames(std::size_t most) override {
    std::vector<std::string> names;
    while (names.size() < most && next_ < names_.size()) names.push_back(names_[next_++]);
    // Records the invented names too; the test sorts them out when it compares.
    given_->insert(given_->end(), names.begin(), names.end());
    return names;
  }

 private:
  std::vector<std::string> names_;
  std::size_t next_ = 0;
  std::shared_ptr<std::vector<std::string>> given_;
};

TEST(ParallelStatus, EveryChildKeepsItsOwnStatusAndTheReadersOrder) {
  auto given = std::make_shared<std::vector<std::string>>();
  FixtureOptions options;
  // The record is shared between the test and each reader made here, so it can be read after the
  // readers are gone.
  options.readFolder = [given](const SharedFd& folder) -> std::unique_ptr<FolderReader> {
    return std::make_unique<GroupsWithGoneNamesReader>(readFolderNames(folder), given);
  };
  FileApiFixture f(options);
  constexpr int kFiles = 700;
  for (int i = 0; i < kFiles; ++i) {
    // The size names the file, so a status given to the wrong child shows.
    writeFile(f.shared / ("F" + std::to_string(i) + ".txt"), std::string(i, 'x'));
  }
  for (const char* name : {"b", "A", "c"}) fs::create_directory(f.shared / name);
  auto fs = f.fileSystem();

  FolderListing listing = f.onLoop(fs.readListing(FileApiFixture::kRootId, ""));
  // Exactly the 703 real children: a name whose status cannot be read is dropped, and the rest of
  // the listing still succeeds.
  ASSERT_EQ(listing.size(), kFiles + 3u);
  EXPECT_FALSE(listing.truncated());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const FileEntryDto entry = listing.entry(i);
    names.push_back(entry.name);
    // The ready-made text of an entry must equal what toJson makes of the same entry.
    EXPECT_EQ(listing.entryText(i), toJson(entry));
    if (entry.kind == FileEntryKind::file) {
      // "F12.txt" was written with 12 bytes, so a status shifted by one place in a group shows as
      // a wrong name.
      EXPECT_EQ(entry.name, "F" + std::to_string(*entry.sizeBytes) + ".txt");
    }
  }
  std::vector<std::string> expected = {"A", "b", "c"};
  std::vector<std::string> files;
  for (int i = 0; i < kFiles; ++i) files.push_back("F" + std::to_string(i) + ".txt");
  // The order is by text, not by number: "F10.txt" comes before "F2.txt".
  std::sort(files.begin(), files.end());  // one case throughout: plain order is the listing's
  expected.insert(expected.end(), files.begin(), files.end());
  EXPECT_EQ(names, expected);

  // The walk is not sorted: its files come in the order the reader gave them.
  given->clear();
  std::vector<std::string> walked;
  f.onLoop([](SharedRootFileSystem fs, std::vector<std::string>& walked) -> asio::awaitable<void> {
    auto walk = fs.walkTree(FileApiFixture::kRootId, "");
    while (auto batch = co_await walk->next()) {
      for (const auto& file : *batch) walked.push_back(file.name);
    }
  }(fs, walked));
  std::vector<std::string> givenFiles;
  for (const auto& name : *given) {
    // Keeps the files: the invented names begin with "g", and the three folders are named "b", "A"
    // and "c".
    if (name.starts_with("F")) givenFiles.push_back(name);
  }
  EXPECT_EQ(walked, givenFiles);
  EXPECT_EQ(walked.size(), static_cast<std::size_t>(kFiles));
}

TEST_F(OnDisk, StaleUploadLeftoversAreRemovedAtStart) {
  const auto now = std::chrono::system_clock::now();
  // Sets access and modification time to the given number of hours ago. It has to run after the
  // files are written, since writing sets the modification time anew.
  auto age = [&](const fs::path& path, std::chrono::hours hours) {
    const auto when = std::chrono::system_clock::to_time_t(now - hours);
    struct utimbuf times {
      when, when
    };
    ::utime(path.c_str(), &times);
  };
  // Lies in a subfolder, so its removal shows that the clean-up goes below the top of the shared
  // folder.
  const fs::path old = f.shared / "deep" / ".quorvane-upload-1-1.part";
  const fs::path young = f.shared / ".quorvane-upload-2-2.part";
  const fs::path backup = f.shared / ".quorvane-replace-backup-3-3";
  const fs::path ordinary = f.shared / "old.txt";
  for (const auto& path : {old, young, backup, ordinary}) writeFile(path, "x");
  // The ages of 25 and 23 hours lie on the two sides of the limit: the older upload leftover goes
  // and the younger, which may belong to an upload still running, stays.
  age(old, std::chrono::hours(25));
  age(young, std::chrono::hours(23));
  age(backup, std::chrono::hours(48));
  age(ordinary, std::chrono::hours(48));
  // A root that cannot be opened comes first and is skipped.
  f.setRoots({SharedRoot{"gone", "G", (f.home / "gone").string(), DateTime::nowUtc(), {}},
              SharedRoot{FileApiFixture::kRootId, "S", f.shared.string(), DateTime::nowUtc(), {}}});
  f.onLoop(f.fileSystem().cleanupStaleUploads());
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(young));
  // At 48 hours the backup and the ordinary file are older than the leftover that was removed, so
  // age alone does not decide; the name must be that of an upload leftover too.
  EXPECT_TRUE(fs::exists(backup));
  EXPECT_TRUE(fs::exists(ordinary));
}

}  // namespace
}  // namespace qv::fileapi_test
