#include "client/history_store.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>
#include <map>
#include <set>

#include "client/tests/support/client_test_support.hpp"
#include "platform/prefs/preference_store.hpp"

namespace qv {
namespace {

using testing::runTask;

// A preference store in memory whose saves can be made to fail.
class MemoryStore final : public PreferenceStore {
 public:
  const PreferenceValue* find(std::string_view key) const override {
    const auto found = values.find(key);
    return found == values.end() ? nullptr : &found->second;
  }
  asio::awaitable<void> write(std::string key, std::optional<PreferenceValue> value) override {
    if (slowWrites) {
      // Lets the changes started meanwhile queue up behind this write.
      auto executor = co_await asio::this_coro::executor;
      co_await asio::post(executor, asio::use_awaitable);
    }
    if (failWrites) throw PreferenceError("disk full");
    ++writes;
    if (value) {
      values.insert_or_assign(std::move(key), std::move(*value));
    } else {
      values.erase(key);
    }
    co_return;
  }
  std::map<std::string, PreferenceValue, std::less<>> values;
  bool failWrites = false;
  bool slowWrites = false;
  int writes = 0;
};

RecentFileEntry entry(std::string path, RecentFileAction action = RecentFileAction::download,
                      std::optional<std::string> peer = std::string("fp-a")) {
  RecentFileEntry e;
  e.id = "id-" + path;
  e.action = action;
  e.direction = peer ? RecentFileDirection::outgoing : RecentFileDirection::local;
  e.timestamp = DateTime::fromMilliseconds(1000, true);
  e.peerAlias = "Peer";
  e.rootId = "root";
  e.relativePath = path;
  e.fileName = path;
  e.peerFingerprint = std::move(peer);
  return e;
}

struct HistoryFixture : ::testing::Test {
  asio::io_context io;
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  std::shared_ptr<PersistenceService> persistence =
      std::make_shared<PersistenceService>(store, nullptr, std::nullopt);
  std::unique_ptr<HistoryStore> history;

  HistoryStore& open() {
    history = std::make_unique<HistoryStore>(persistence);
    return *history;
  }
  void add(RecentFileEntry e) { runTask(io, history->addHistoryEntry(std::move(e))); }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& e : history->state()) out.push_back(e.relativePath);
    return out;
  }
  std::vector<std::string> stored() const {
    return store->getStringList(kHistoryKey).value_or(std::vector<std::string>{});
  }
  // Runs what is ready, without waiting for any timer.
  void settle() {
    io.restart();
    while (io.poll() > 0) {
    }
  }
};

TEST_F(HistoryFixture, RepeatsOfTheNewestMergeAndOthersStackNewestFirst) {
  open();
  auto first = entry("a");
  first.localPath = "/tmp/a";
  add(first);
  auto again = entry("a");
  again.id = "other";
  again.timestamp = DateTime::fromMilliseconds(5000, true);
  add(again);  // no local path: the older one stays
  ASSERT_EQ(history->state().size(), 1u);
  EXPECT_EQ(history->state()[0].count, 2);
  EXPECT_EQ(history->state()[0].id, "id-a");
  EXPECT_EQ(history->state()[0].timestamp, again.timestamp);
  EXPECT_EQ(history->state()[0].localPath, "/tmp/a");

  add(entry("a", RecentFileAction::save));  // another action: another item
  add(entry("b"));
  add(entry("a"));                                            // not the newest any more
  add(entry("a", RecentFileAction::download, std::nullopt));  // another peer (none)
  EXPECT_EQ(paths(), (std::vector<std::string>{"a", "a", "b", "a", "a"}));
  EXPECT_EQ(history->state()[4].count, 2);
}

TEST_F(HistoryFixture, DepthIsBoundedBetweenTenAndAThousand) {
  for (auto [depth, kept] :
       {std::pair{0, 10}, std::pair{5, 10}, std::pair{200, 200}, std::pair{5000, 1000}}) {
    SCOPED_TRACE(depth);
    store->values.clear();
    runTask(io, persistence->setHistoryDepth(depth));
    open();
    for (int i = 0; i < 1005; ++i) add(entry(std::to_string(i)));
    EXPECT_EQ(history->state().size(), static_cast<std::size_t>(kept));
    EXPECT_EQ(history->state().front().relativePath, "1004");
    EXPECT_EQ(stored().size(), static_cast<std::size_t>(kept));
  }
}

TEST_F(HistoryFixture, StoredFormRoundTripsAndDamagedItemsAreSkipped) {
  open();
  add(entry("a"));
  add(entry("b"));
  const auto texts = stored();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(texts[0].starts_with(R"({"version":1,"entry":{"id":"id-b",)")) << texts[0];

  const std::string bare = toJson(entry("bare"));
  const std::string wrongVersion = R"({"version":2,"entry":)" + toJson(entry("v2")) + "}";
  runTask(io, persistence->setStringList(
                  kHistoryKey, {texts[0], "not json", bare, wrongVersion, "[1]", texts[1]}));
  open();
  EXPECT_EQ(paths(), (std::vector<std::string>{"b", "bare", "a"}));
}

// The stored texts are kept per entry between changes; after every kind of change they must
// still be exactly the encoding of the published list.
TEST_F(HistoryFixture, StoredTextsFollowEveryChangeOfTheList) {
  runTask(io, persistence->setHistoryDepth(10));
  open();
  std::function<bool(const RecentFileEntry&)> dropB = [](const RecentFileEntry& e) {
    return e.relativePath == "b";
  };
  auto later = entry("e");
  later.timestamp = DateTime::fromMilliseconds(9000, true);
  later.localPath = "/tmp/e";
  const std::vector<std::pair<const char*, std::function<void()>>> steps{
      {"adds",
       [&] {
         for (const char* p : {"a", "b", "c", "d", "e"}) add(entry(p));
       }},
      {"merge into the newest", [&] { add(later); }},
      {"remove from the middle", [&] { runTask(io, history->removeHistoryWhere(dropB)); }},
      {"past the depth",
       [&] {
         for (int i = 0; i < 12; ++i) add(entry(std::to_string(i)));
       }},
      {"failed store, then an add",
       [&] {
         store->failWrites = true;
         EXPECT_THROW(add(entry("lost")), PreferenceError);
         store->failWrites = false;
         add(entry("kept"));
       }},
      {"reopened, then a merge",
       [&] {
         open();
         add(entry("kept"));
       }},
      {"cleared", [&] { runTask(io, history->clearHistory()); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    step();
    std::vector<std::string> expected;
    for (const auto& e : history->state()) expected.push_back(historyStoredText(e));
    EXPECT_EQ(stored(), expected);
  }
}

// At shutdown the core goes before the loop's pending work: a change of a burst that still
// waits for its store must end on its own, not reach into the store that is gone.
TEST_F(HistoryFixture, AChangeStillWaitingWhenTheStoreGoesAwayEndsAborted) {
  open();
  store->slowWrites = true;
  std::vector<std::exception_ptr> outcomes;
  for (const char* path : {"a", "b"}) {
    asio::co_spawn(io, history->addHistoryEntry(entry(path)),
                   [&](std::exception_ptr e) { outcomes.push_back(e); });
  }
  while (outcomes.empty()) io.run_one();  // "a" stored; "b" waits for the next store
  history.reset();
  io.run();
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_FALSE(outcomes[0]);
  try {
    if (outcomes[1]) std::rethrow_exception(outcomes[1]);
    ADD_FAILURE() << "the waiting change was stored without its store";
  } catch (const boost::system::system_error& error) {
    EXPECT_EQ(error.code(), asio::error::operation_aborted);
  }
  EXPECT_EQ(stored().size(), 1u);
}

TEST_F(HistoryFixture, AFailedStoreKeepsThePublishedListAndTheQueueGoesOn) {
  open();
  add(entry("a"));
  int published = 0;
  auto watch = history->watch([&](const HistoryList&) { ++published; });
  store->failWrites = true;
  EXPECT_THROW(add(entry("b")), PreferenceError);
  EXPECT_EQ(paths(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(published, 0);
  store->failWrites = false;
  add(entry("c"));
  EXPECT_EQ(paths(), (std::vector<std::string>{"c", "a"}));
}

TEST_F(HistoryFixture, SavingOffAddsNothingButRemovingAndClearingWork) {
  open();
  add(entry("a"));
  add(entry("b", RecentFileAction::upload, std::nullopt));
  runTask(io, persistence->setSaveHistory(false));
  add(entry("c"));
  EXPECT_EQ(paths(), (std::vector<std::string>{"b", "a"}));
  std::function<bool(const RecentFileEntry&)> local = [](const RecentFileEntry& e) {
    return e.direction == RecentFileDirection::local;
  };
  runTask(io, history->removeHistoryWhere(local));
  EXPECT_EQ(paths(), (std::vector<std::string>{"a"}));
  runTask(io, history->clearHistory());
  EXPECT_TRUE(history->state().empty());
  EXPECT_TRUE(stored().empty());
}

TEST_F(HistoryFixture, ChangesStartedTogetherAllLandInQueueOrder) {
  open();
  int done = 0;
  for (const char* path : {"x", "y", "z"}) {
    asio::co_spawn(io, history->addHistoryEntry(entry(path)), [&](std::exception_ptr e) {
      EXPECT_FALSE(e);
      ++done;
    });
  }
  runTask(io, [&]() -> asio::awaitable<void> {
    while (done < 3) co_await testing::sleepFor(std::chrono::milliseconds(1));
  }());
  EXPECT_EQ(paths(), (std::vector<std::string>{"z", "y", "x"}));
}

TEST_F(HistoryFixture, ChangesQueuedBehindOneStoreAreStoredTogetherAndShareItsOutcome) {
  struct Case {
    const char* name;
    bool fail;
  };
  for (const Case c : {Case{"stored", false}, Case{"failed", true}}) {
    open();
    store->slowWrites = true;
    store->failWrites = c.fail;
    const int writesBefore = store->writes;
    int done = 0;
    int failed = 0;
    const std::vector<std::string> names{"a", "b", "c", "d", "e", "f"};
    for (const auto& path : names) {
      asio::co_spawn(io, history->addHistoryEntry(entry(path)), [&](std::exception_ptr e) {
        ++done;
        if (e) ++failed;
      });
    }
    runTask(io, [&]() -> asio::awaitable<void> {
      while (done < static_cast<int>(names.size()))
        co_await testing::sleepFor(std::chrono::milliseconds(1));
    }());
    if (c.fail) {
      EXPECT_EQ(failed, static_cast<int>(names.size())) << c.name;
      EXPECT_TRUE(paths().empty()) << c.name;
    } else {
      // The first write carries "a"; the five that queued behind it go in one more.
      EXPECT_EQ(failed, 0) << c.name;
      EXPECT_EQ(store->writes - writesBefore, 2) << c.name;
      EXPECT_EQ(paths(), (std::vector<std::string>{"f", "e", "d", "c", "b", "a"})) << c.name;
      EXPECT_EQ(stored().size(), names.size()) << c.name;
    }
    store->values.clear();
  }
}

// A caller that waits on its entry (an upload's reply, the queue's next file) makes it prompt:
// made while a store runs, it is stored as soon as that store ends; one that joins a batch
// waiting in a burst's pause ends the pause for the whole batch. The pause is an hour here, so
// whatever waits for it does not end while the test runs what is ready.
TEST_F(HistoryFixture, APromptChangeIsStoredWithoutTheBurstsPause) {
  struct Case {
    const char* name;
    HistoryPace second;  // of "b", made while "a" is being stored
    bool secondDoneBeforeThird;
    int writes;  // in all, once "c" (prompt) has been made too
  };
  for (const Case c : {Case{"burst", HistoryPace::burst, false, 2},
                       Case{"prompt", HistoryPace::prompt, true, 3}}) {
    SCOPED_TRACE(c.name);
    store->values.clear();
    open().setBurstInterval(std::chrono::hours(1));
    store->slowWrites = true;
    const int writesBefore = store->writes;
    std::set<std::string> done;
    const auto begin = [&](const char* path, HistoryPace pace) {
      asio::co_spawn(io, history->addHistoryEntry(entry(path), pace),
                     [&done, path](std::exception_ptr e) {
                       EXPECT_FALSE(e);
                       done.insert(path);
                     });
    };
    begin("a", HistoryPace::burst);  // no store runs: stored at once
    begin("b", c.second);
    settle();
    EXPECT_TRUE(done.count("a"));
    EXPECT_EQ(done.count("b") == 1, c.secondDoneBeforeThird);
    begin("c", HistoryPace::prompt);
    settle();
    EXPECT_EQ(done.size(), 3u);
    EXPECT_EQ(store->writes - writesBefore, c.writes);
    EXPECT_EQ(paths(), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(stored().size(), 3u);
  }
}

}  // namespace
}  // namespace qv
