/*
 * Checks how shared folders are normalized, named, compared and stored. The first two tests call
 * the path functions directly with tables of cases. The rest use a fixture that starts actions on
 * an app loop, blocks the test thread until they finish, and then compares two views of the
 * result: the settings held in memory and the list read again from the preference file. The
 * fixture supplies ids and time itself, so both are predictable.
 */
#include "host/shared_roots.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>

#include "platform/async/app_loop.hpp"
#include "platform/prefs/preference_store.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(FolderPaths, WindowsRules) {
  struct Case {
    std::string path;
    std::string normalized;
    std::string displayName;
  };
  // In the second case the doubled separator collapses, "." is dropped and ".." cancels "2024",
  // leaving C:\Data\Photos. A ".." never climbs above a root, and for network paths the root
  // includes the share, so \\server\share\.. stays \\server\share.
  for (const auto& c : std::vector<Case>{
           {"C:/Data/", "C:\\Data", "Data"},
           {"C:\\Data\\\\Photos\\.\\2024\\..", "C:\\Data\\Photos", "Photos"},
           {"D:\\", "D:\\", "D:\\"},
           {"D:/", "D:\\", "D:\\"},
           {"D:\\..\\..", "D:\\", "D:\\"},
           {"d:\\Mixed\\Case", "d:\\Mixed\\Case", "Case"},
           {"\\\\server\\share\\docs\\", "\\\\server\\share\\docs", "docs"},
           {"\\\\server\\share\\..", "\\\\server\\share", "share"},
       }) {
    EXPECT_EQ(normalizeFolderPath(c.path, PathStyle::windows), c.normalized) << c.path;
    EXPECT_EQ(folderDisplayName(c.normalized, PathStyle::windows), c.displayName) << c.path;
  }
  // Comparison ignores case here, although normalizing keeps it, as the d:\Mixed\Case row shows.
  EXPECT_TRUE(isSameFolderPath("c:\\data", "C:/Data/", PathStyle::windows));
  EXPECT_TRUE(isSameFolderPath("C:\\A\\..\\B", "c:\\b", PathStyle::windows));
  EXPECT_FALSE(isSameFolderPath("C:\\Data", "C:\\Data2", PathStyle::windows));
  EXPECT_FALSE(isSameFolderPath("C:\\Data", "D:\\Data", PathStyle::windows));
}

TEST(FolderPaths, PosixRulesOfTheLinuxHost) {
  struct Case {
    std::string path;
    std::string normalized;
    std::string displayName;
  };
  // A backslash is an ordinary name character under these rules, so "back\slash" stays one
  // component.
  for (const auto& c : std::vector<Case>{
           {"/home/me/Data/", "/home/me/Data", "Data"},
           {"/home//me/./x/../Data", "/home/me/Data", "Data"},
           {"/", "/", "/"},
           {"/..", "/", "/"},
           {"/srv/back\\slash", "/srv/back\\slash", "back\\slash"},
       }) {
    EXPECT_EQ(normalizeFolderPath(c.path, PathStyle::posix), c.normalized) << c.path;
    EXPECT_EQ(folderDisplayName(c.normalized, PathStyle::posix), c.displayName) << c.path;
  }
  EXPECT_TRUE(isSameFolderPath("/home/me/Data", "/home/me/Data/", PathStyle::posix));
  EXPECT_FALSE(isSameFolderPath("/home/me/data", "/home/me/Data", PathStyle::posix));
}

class SharedRootsActions : public ::testing::Test {
 protected:
  SharedRootsActions() {
    // The process id keeps parallel test processes apart. Tests within one process reuse the name,
    // hence the removal before creating.
    home = fs::temp_directory_path() / ("qv_shared_roots_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    // Everything is built before the loop starts, so no loop handler can meet half-built objects.
    reopen();
    loop.start();
  }
  ~SharedRootsActions() override {
    loop.stop();
    // Joining first means the loop thread has ended before the folder and the members go away.
    loop.join();
    fs::remove_all(home);
  }
  // Builds the chain from the file upwards; each object needs the one made before it.
  void reopen() {
    store = FilePreferenceStore::open(home / FilePreferenceStore::kFileName);
    persistence = std::make_shared<PersistenceService>(store, nullptr);
    settings = std::make_unique<SettingsNotifier>(persistence);
    int ids = 0;
    SharedRootsNotifier::Options options;
    // The counter lives inside the lambda, so ids start again at "id-1" with every reopen().
    options.newId = [ids]() mutable { return "id-" + std::to_string(++ids); };
    options.now = [] { return DateTime::fromMilliseconds(1'700'000'000'000, true); };
    options.style = PathStyle::windows;
    roots = std::make_unique<SharedRootsNotifier>(*settings, options);
  }
  // Blocks until the task ends and rethrows what it threw. Calling it on the loop thread would
  // deadlock, since that thread has to run the task.
  void run(asio::awaitable<void> task) {
    asio::co_spawn(loop.executor(), std::move(task), asio::use_future).get();
  }
  // The settings as the loop, which owns them, sees them now.
  SettingsState settingsNow() {
    return asio::post(loop.executor(), asio::use_future([this] { return settings->state(); }))
        .get();
  }
  std::vector<std::string> stored() {
    // A second store on the same file shows what was really written, not what the first store
    // holds in memory.
    auto reread = FilePreferenceStore::open(home / FilePreferenceStore::kFileName);
    return reread->getStringList(prefkeys::kSharedRoots).value_or(std::vector<std::string>{});
  }

  fs::path home;
  AppLoop loop;
  std::shared_ptr<FilePreferenceStore> store;
  std::shared_ptr<PersistenceService> persistence;
  std::unique_ptr<SettingsNotifier> settings;
  std::unique_ptr<SharedRootsNotifier> roots;
};

TEST_F(SharedRootsActions, AddRemoveAndReselect) {
  run(roots->addSharedRoot("  C:/Data/  "));
  ASSERT_EQ(settingsNow().sharedRoots.size(), 1u);
  const SharedRoot data = settingsNow().sharedRoots[0];
  EXPECT_EQ(data.localPath, "C:\\Data");
  EXPECT_EQ(data.displayName, "Data");
  EXPECT_EQ(data.id, "id-1");
  EXPECT_EQ(data.macBookmark, std::nullopt);

  run(roots->addSharedRoot("c:\\data"));  // already shared
  run(roots->addSharedRoot(" \t "));
  run(roots->addSharedRoot("D:\\"));
  ASSERT_EQ(settingsNow().sharedRoots.size(), 2u);
  EXPECT_EQ(settingsNow().sharedRoots[1].displayName, "D:\\");
  EXPECT_EQ(stored().size(), 2u);

  // An unchanged write time shows that removing an unknown id does not rewrite the file.
  const auto before = fs::last_write_time(home / FilePreferenceStore::kFileName);
  run(roots->removeSharedRoot("unknown"));
  EXPECT_EQ(fs::last_write_time(home / FilePreferenceStore::kFileName), before);

  // Sets a bookmark first, so that the reselect has something to clear. Reselecting keeps id and
  // creation time but replaces path and name.
  run(roots->updateSharedRoot(data.copyWith({.macBookmark = std::string("bookmark")})));
  run(roots->reselectSharedRoot("id-1", " E:/Moved/Data2 "));
  const SharedRoot moved = settingsNow().sharedRoots[0];
  EXPECT_EQ(moved.id, data.id);
  EXPECT_EQ(moved.createdAt, data.createdAt);
  EXPECT_EQ(moved.localPath, "E:\\Moved\\Data2");
  EXPECT_EQ(moved.displayName, "Data2");
  EXPECT_EQ(moved.macBookmark, std::nullopt);

  run(roots->removeSharedRoot("id-2"));
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(fromJson<SharedRoot>(stored()[0]), moved);
}

// Both adds start from one coroutine that waits for neither. If each saved a list based on the
// same old state, one entry would be lost; the expected count of three rules that out.
TEST_F(SharedRootsActions, OverlappingActionsAllSurvive) {
  auto both = [&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    auto a = asio::co_spawn(executor, roots->addSharedRoot("C:\\A"), asio::use_future);
    auto b = asio::co_spawn(executor, roots->addSharedRoot("C:\\B"), asio::use_future);
    (void)a;
    (void)b;
    co_return;
  };
  run(both());
  run(roots->addSharedRoot("C:\\C"));  // queued behind both
  EXPECT_EQ(stored().size(), 3u);
  EXPECT_EQ(settingsNow().sharedRoots.size(), 3u);
}

TEST_F(SharedRootsActions, MalformedStoredItemsAreSkippedOnLoad) {
  const SharedRoot a{"a", "A", "C:\\A", DateTime::fromMilliseconds(1, true), std::nullopt};
  const SharedRoot b{"b", "B", "C:\\B", DateTime::fromMilliseconds(2, true), std::nullopt};
  // Written straight to the store, past the notifier, so the bad items reach the loader: one is
  // not JSON, one is an array, one lacks most fields. The valid items around them must survive in
  // order.
  run(store->setStringList(prefkeys::kSharedRoots,
                           {toJson(a), "not json", "[1,2]", R"({"id":"x"})", toJson(b)}));
  EXPECT_EQ(loadSharedRoots(*persistence), (std::vector<SharedRoot>{a, b}));
}

}  // namespace
}  // namespace qv
