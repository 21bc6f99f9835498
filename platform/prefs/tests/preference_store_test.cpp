/*
 * Tests the file-backed preference store against real files in a folder made for each test. The
 * store's operations are coroutines, which the tests mostly drive to completion one at a time with
 * runAsync on the fixture's io_context. Checks of saved data open the file a second time, so they
 * see what reached the disk and not just the first store's memory. Tests of failing saves instead
 * build a store directly on a path whose parent is a regular file. The last test needs no store:
 * it changes environment variables to check how the data folder is chosen.
 */
#include "platform/prefs/preference_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/async/app_loop.hpp"
#include "platform/async/spawn.hpp"
#include "platform/prefs/app_folders.hpp"
#include "platform/prefs/tests/support/run_async.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::runAsync;

class PreferenceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate folders.
    folder_ = fs::temp_directory_path() /
              ("qv_prefs_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a run that ended before TearDown may have left a folder of this
    // name behind.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    file_ = folder_ / FilePreferenceStore::kFileName;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // before the caller's next line. Earlier content is truncated.
  void writeRaw(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::string readRaw() {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Serves several runAsync calls in one test. An io_context that has run out of work stays
  // stopped, which is why runAsync restarts it before each run.
  asio::io_context io_;
  fs::path folder_;
  fs::path file_;
};

TEST_F(PreferenceStoreTest, KeepsEveryTypeApartAcrossReopen) {
  auto store = FilePreferenceStore::open(file_);
  EXPECT_TRUE(store->values().empty());
  runAsync(io_, [&]() -> asio::awaitable<void> {
    co_await store->setString("text", "héllo \"q\"");
    std::vector<std::string> list = {"a", "", "{\"x\":1}"};
    co_await store->setStringList("list", std::move(list));
    // A stored false must come back as a value and not look like a missing key, which reads as
    // nullopt.
    co_await store->setBool("flag", false);
    co_await store->setInt("whole", 1);
    co_await store->setInt("big", INT64_MIN);
    // Larger than the 32-bit signed maximum of 2147483647, so narrowing anywhere on the way to the
    // file and back would change it.
    co_await store->setInt("color", 4283327172);
    co_await store->setDouble("real", 1.0);
    co_await store->setDouble("fraction", 0.1);
    // Carries 17 significant digits, as many as a double can need; written with fewer, it could
    // come back as a neighbouring value.
    co_await store->setDouble("long", 12.533333333333333);
  }());

  auto reopened = FilePreferenceStore::open(file_);
  EXPECT_EQ(reopened->getString("text"), "héllo \"q\"");
  EXPECT_EQ(reopened->getStringList("list"), (std::vector<std::string>{"a", "", "{\"x\":1}"}));
  EXPECT_EQ(reopened->getBool("flag"), false);
  EXPECT_EQ(reopened->getInt("whole"), 1);
  EXPECT_EQ(reopened->getInt("big"), INT64_MIN);
  EXPECT_EQ(reopened->getInt("color"), 4283327172);
  EXPECT_EQ(reopened->getDouble("real"), 1.0);
  EXPECT_EQ(reopened->getDouble("fraction"), 0.1);
  EXPECT_EQ(reopened->getDouble("long"), 12.533333333333333);
  // An integer and a whole double never turn into each other.
  EXPECT_THROW(reopened->getDouble("whole"), PreferenceTypeError);
  EXPECT_THROW(reopened->getInt("real"), PreferenceTypeError);
  EXPECT_EQ(reopened->getString("missing"), std::nullopt);
  EXPECT_FALSE(reopened->containsKey("missing"));

  struct ::stat info {};
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PreferenceStoreTest, TypedReadOfAnotherTypeFails) {
  auto store = FilePreferenceStore::open(file_);
  runAsync(io_, [&]() -> asio::awaitable<void> {
    co_await store->setString("s", "41288");
    co_await store->setStringList("l", std::vector<std::string>(1, "x"));
    co_await store->setBool("b", true);
    co_await store->setInt("i", 5);
    co_await store->setDouble("d", 5.0);
  }());
  // Each key read with each getter: only the matching one succeeds.
  const std::vector<std::string> keys = {"s", "l", "b", "i", "d"};
  for (std::size_t k = 0; k < keys.size(); ++k) {
    SCOPED_TRACE(keys[k]);
    // The getters stand in the same order as the keys, because r == k is what marks the matching
    // pair. Five keys with five getters give 25 reads, of which 5 succeed and 20 throw. A new type
    // needs an entry at the same position in both lists.
    const std::vector<std::function<void()>> readers = {
        [&] { (void)store->getString(keys[k]); }, [&] { (void)store->getStringList(keys[k]); },
        [&] { (void)store->getBool(keys[k]); }, [&] { (void)store->getInt(keys[k]); },
        [&] { (void)store->getDouble(keys[k]); }};
    for (std::size_t r = 0; r < readers.size(); ++r) {
      if (r == k) {
        EXPECT_NO_THROW(readers[r]());
      } else {
        EXPECT_THROW(readers[r](), PreferenceTypeError) << "reader " << r;
      }
    }
  }
}

TEST_F(PreferenceStoreTest, RejectsFilesThatAreNotPreferenceFiles) {
  // The cases move inwards: text that is not JSON, a wrong outer object, then wrong entries. Some
  // are well-formed JSON but out of range, such as 18446744073709551615, which exceeds a signed
  // 64-bit integer, and 1e999, which exceeds a double. The last one lacks only its final brace,
  // like a file cut short.
  const std::vector<std::string> bad = {
      "",
      "not json",
      "[1,2]",
      R"({"values":{}})",
      R"({"format":2,"values":{}})",
      R"({"format":1})",
      R"({"format":1,"values":[]})",
      R"({"format":1,"values":{"k":5}})",
      R"({"format":1,"values":{"k":{}}})",
      R"({"format":1,"values":{"k":{"int":1,"bool":true}}})",
      R"({"format":1,"values":{"k":{"int":1.5}}})",
      R"({"format":1,"values":{"k":{"int":18446744073709551615}}})",
      R"({"format":1,"values":{"k":{"bool":1}}})",
      R"({"format":1,"values":{"k":{"string":3}}})",
      R"({"format":1,"values":{"k":{"stringList":["a",1]}}})",
      R"({"format":1,"values":{"k":{"double":"1x"}}})",
      R"({"format":1,"values":{"k":{"double":"inf"}}})",
      R"({"format":1,"values":{"k":{"double":true}}})",
      R"({"format":1,"values":{"k":{"double":1e999}}})",
      R"({"format":1,"values":{"k":{"blob":"x"}}})",
      R"({"format":1,"values":{"k":{"int":1}})",
  };
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    writeRaw(text);
    EXPECT_THROW(FilePreferenceStore::open(file_), PreferenceFormatError);
    EXPECT_EQ(readRaw(), text) << "opening must not change the file";
  }
}

TEST_F(PreferenceStoreTest, ReadsSeeAWriteBeforeItIsSavedAndSavesKeepOrder) {
  auto store = FilePreferenceStore::open(file_);
  constexpr int kWrites = 40;
  int completed = 0;
  for (int i = 1; i <= kWrites; ++i) {
    // The number is captured by value because the loop variable is gone by the time the context
    // resumes these coroutines.
    spawnDetached(io_, "a test's coroutine", [&, i]() -> asio::awaitable<void> {
      auto pending = store->setInt("n", i);
      co_await std::move(pending);
      ++completed;
    });
  }
  // Run only the starts: every write is in memory at once.
  io_.poll();
  EXPECT_EQ(store->getInt("n"), kWrites);
  // If poll() used up all the work, the context is stopped and run() would return at once without
  // this call.
  io_.restart();
  io_.run();
  EXPECT_EQ(completed, kWrites);
  // The file must end with 40, the last write; a save of an older value landing after it would
  // show here.
  EXPECT_EQ(FilePreferenceStore::open(file_)->getInt("n"), kWrites);
}

TEST_F(PreferenceStoreTest, FailedSaveReportsTheErrorAndRestoresThePreviousValue) {
  // A regular file where the store's folder should be: every save fails.
  const fs::path blocker = folder_ / "blocker";
  std::ofstream(blocker) << "x";
  // Constructed from a map instead of opened, so "kept" holds 7 without a save ever having
  // succeeded at this path.
  auto store = std::make_shared<FilePreferenceStore>(
      blocker / FilePreferenceStore::kFileName,
      PreferenceMap{{"kept", PreferenceValue(std::int64_t{7})}});
  EXPECT_THROW(runAsync(io_, store->setInt("kept", 8)), PreferenceError);
  EXPECT_EQ(store->getInt("kept"), 7);
  EXPECT_THROW(runAsync(io_, store->setBool("fresh", true)), PreferenceError);
  EXPECT_FALSE(store->containsKey("fresh"));
  EXPECT_THROW(runAsync(io_, store->remove("kept")), PreferenceError);
  EXPECT_EQ(store->getInt("kept"), 7);
  EXPECT_THROW(runAsync(io_, store->setDouble("d", std::nan(""))), PreferenceError);
  EXPECT_FALSE(store->containsKey("d"));
}

TEST_F(PreferenceStoreTest, ABatchIsSavedOnceAndAFailedOneRestoresEveryKey) {
  const fs::path blocker = folder_ / "blocker";
  std::ofstream(blocker) << "x";
  auto failing = std::make_shared<FilePreferenceStore>(
      blocker / FilePreferenceStore::kFileName,
      PreferenceMap{{"a", PreferenceValue(std::int64_t{1})}, {"b", PreferenceValue(true)}});
  // Key "a" appears twice on purpose. On success the later change wins, giving a=3, b removed and
  // c added. On failure "a" must return to 1, its value before the batch, and not to the
  // intermediate 2.
  std::vector<PreferenceStore::Change> changes;
  changes.emplace_back("a", PreferenceValue(std::int64_t{2}));
  changes.emplace_back("b", std::nullopt);
  changes.emplace_back("c", PreferenceValue(std::string("new")));
  changes.emplace_back("a", PreferenceValue(std::int64_t{3}));
  EXPECT_THROW(runAsync(io_, failing->writeAll(changes)), PreferenceError);
  EXPECT_EQ(failing->values(),
            (PreferenceMap{{"a", PreferenceValue(std::int64_t{1})}, {"b", PreferenceValue(true)}}));

  auto store = FilePreferenceStore::open(file_);
  // Gives the batch's removal of "b" something to remove.
  runAsync(io_, store->setBool("b", true));
  runAsync(io_, store->writeAll(changes));
  EXPECT_EQ(FilePreferenceStore::open(file_)->values(),
            (PreferenceMap{{"a", PreferenceValue(std::int64_t{3})},
                           {"c", PreferenceValue(std::string("new"))}}));
  runAsync(io_, store->clear());
  EXPECT_TRUE(store->values().empty());
  EXPECT_TRUE(FilePreferenceStore::open(file_)->values().empty());

  // Sealed after a reset: what the running program still writes is not stored.
  store->seal();
  // The write completes without an error although it changes neither memory nor file.
  runAsync(io_, store->setBool("window", true));
  EXPECT_FALSE(store->containsKey("window"));
  EXPECT_TRUE(FilePreferenceStore::open(file_)->values().empty());
}

TEST_F(PreferenceStoreTest, RemovesLeftoverTemporaryFilesAndMovesCorruptFilesAside) {
  writeRaw("{broken");
  std::ofstream(folder_ / (std::string(FilePreferenceStore::kFileName) + ".tmp-abc123")) << "x";
  // Refusing to open leaves the broken file where it is; moving it aside is a separate step for
  // the caller.
  EXPECT_THROW(FilePreferenceStore::open(file_), PreferenceFormatError);

  const fs::path aside = movePreferenceFileAside(file_);
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(aside.parent_path(), folder_);
  EXPECT_TRUE(aside.filename().string().starts_with("preferences.json.corrupt-"));
  // A second copy within the same second gets a name of its own.
  writeRaw("{broken again");
  const fs::path second = movePreferenceFileAside(file_);
  EXPECT_NE(second, aside);
  EXPECT_TRUE(fs::exists(aside));

  // Both broken copies have been moved away, so no file exists here and the store opens with no
  // values.
  auto store = FilePreferenceStore::open(file_);
  EXPECT_TRUE(store->values().empty());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    names.push_back(entry.path().filename().string());
  }
  // The count also shows that the temporary file is gone and that opening a missing file did not
  // create one.
  EXPECT_EQ(names.size(), 2u) << "only the two moved-aside copies remain";
}

TEST(AppFoldersTest, FollowsXdgDataHomeAndIgnoresRelativeValues) {
  const char* savedXdg = std::getenv("XDG_DATA_HOME");
  // Copied before the first setenv, which may invalidate the pointer that getenv returned.
  const std::string saved = savedXdg ? savedXdg : "";
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
  EXPECT_EQ(applicationSupportFolder(), fs::path("/tmp/xdg-test/Quorvane"));
  ::setenv("XDG_DATA_HOME", "relative/path", 1);
  ::setenv("HOME", "/home/someone", 1);
  // A relative XDG_DATA_HOME counts as unset, so the folder falls back to .local/share under HOME.
  EXPECT_EQ(perUserDataFolder(), fs::path("/home/someone/.local/share"));
  ::setenv("HOME", savedHome.c_str(), 1);
  // From here the pointer only tells whether the variable was set; its text comes from the copy.
  // The environment belongs to the whole process, so later tests would otherwise see the changed
  // values.
  if (savedXdg) {
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
}  // namespace qv
