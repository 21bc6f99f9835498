/*
 * Drives a TrustedDevicesNotifier over an in-memory string list and checks both the state it
 * exposes and what reaches storage. seed() encodes devices into that list and builds a notifier on
 * it; run() then dispatches one action on the fixture's io_context, returns once it has finished
 * and rethrows what it threw. The storage callbacks point back into the fixture, so a test can
 * count writes, make them fail, or load the saved strings again and compare them with the
 * notifier's state.
 */
#include "host/trusted_devices.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <stdexcept>

namespace qv {
namespace {

// The string list under "devices", with a count of writes and an optional failure.
struct MemoryStorage {
  // Unset stands for a preference that was never saved, which loads as an empty list.
  std::optional<std::vector<std::string>> texts;
  int writes = 0;
  bool failWrites = false;

  // Both callbacks capture this, so the object must outlive the notifier that holds them; the
  // fixture declares memory before notifier and thereby destroys it later.
  TrustedDevicesStorage storage() {
    return {[this] { return texts; },
            [this](std::vector<std::string> next) -> asio::awaitable<void> {
              // A real write suspends; let other actions interleave here.
              co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
              // Thrown before anything is changed, so a failed write leaves the old texts and is
              // not counted.
              if (failWrites) throw std::runtime_error("disk full");
              ++writes;
              texts = std::move(next);
            }};
  }
};

// allowWrite and editedAlias differ from what a record without them would have, so an update that
// drops them shows up when whole records are compared.
FavoriteDevice device(std::string fingerprint, std::string alias = "Dev") {
  FavoriteDevice d;
  d.id = "id-" + fingerprint;
  d.fingerprint = fingerprint;
  d.ip = "10.0.0.1";
  d.port = 5000;
  d.alias = std::move(alias);
  d.pairId = "pair-" + fingerprint;
  d.allowWrite = false;
  d.editedAlias = "Mine";
  return d;
}

std::vector<std::string> fingerprints(const std::vector<FavoriteDevice>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.fingerprint);
  return out;
}

class TrustedDevices : public ::testing::Test {
 protected:
  // The texts are in place before the notifier is built. Each call replaces the notifier, so one
  // test can start over several times.
  void seed(const std::vector<std::string>& fps) {
    std::vector<std::string> texts;
    for (const auto& fp : fps) texts.push_back(toJson(device(fp)));
    memory.texts = texts;
    notifier = std::make_unique<TrustedDevicesNotifier>(memory.storage());
  }
  template <class Action>
  void run(Action action) {
    std::exception_ptr error;
    asio::co_spawn(io, notifier->dispatch(std::move(action)),
                   [&](std::exception_ptr e) { error = e; });
    io.run();
    // An io_context that ran out of work stays stopped, and the next run() would return at once
    // with its action unfinished. Restarting before the rethrow keeps the context usable after a
    // failing action too.
    io.restart();
    if (error) std::rethrow_exception(error);
  }

  asio::io_context io;
  MemoryStorage memory;
  std::unique_ptr<TrustedDevicesNotifier> notifier;
};

TEST_F(TrustedDevices, UpsertReplacesInPlaceOrAppends) {
  seed({"a", "b"});
  // The stored record has the edited alias "Mine"; clearing it here tells a replacement from a
  // merge, which would keep it.
  run(UpsertTrustedDeviceAction(device("a", "Renamed").copyWith({.editedAlias = std::nullopt})));
  run(UpsertTrustedDeviceAction(device("c")));
  EXPECT_EQ(fingerprints(notifier->state()), (std::vector<std::string>{"a", "b", "c"}));
  // Nothing of the old record is carried over.
  EXPECT_EQ(notifier->state()[0].alias, "Renamed");
  EXPECT_FALSE(notifier->state()[0].editedAlias);
  EXPECT_EQ(memory.writes, 2);
  EXPECT_EQ(loadTrustedDevices(memory.storage()), notifier->state());
}

TEST_F(TrustedDevices, EndpointUpdateWritesOnlyOnChangeAndKeepsTheRest) {
  seed({"a"});
  // These are the values already stored, and the next action names a fingerprint with no record,
  // so neither has anything to save.
  run(UpdateTrustedEndpointAction("a", "Dev", "10.0.0.1", 5000));
  run(UpdateTrustedEndpointAction("unknown", "X", "10.0.0.2", 1));
  EXPECT_EQ(memory.writes, 0);
  run(UpdateTrustedEndpointAction("a", "Dev", "10.0.0.7", 5000));
  EXPECT_EQ(memory.writes, 1);
  const auto& updated = notifier->state()[0];
  EXPECT_EQ(updated, device("a").copyWith({.ip = "10.0.0.7"}));
}

TEST_F(TrustedDevices, RemoveRewritesEvenWhenNothingWasRemoved) {
  seed({"a", "b"});
  run(RemoveTrustedDeviceAction("zzz"));
  EXPECT_EQ(memory.writes, 1);
  run(RemoveTrustedDeviceAction("a"));
  EXPECT_EQ(fingerprints(notifier->state()), std::vector<std::string>{"b"});
}

// The target is the index the device has afterwards, counted with the device already taken out.
// Moving A from 0 to 2 in A B C D leaves B C D and puts A at index 2, giving B C A D.
TEST_F(TrustedDevices, ReorderMovesOneDeviceToItsFinalPosition) {
  struct Case {
    int from, to;
    std::vector<std::string> expected;
  };
  for (const auto& c : std::vector<Case>{{0, 2, {"B", "C", "A", "D"}},
                                         {3, 1, {"A", "D", "B", "C"}},
                                         {1, 1, {"A", "B", "C", "D"}}}) {
    seed({"A", "B", "C", "D"});
    run(ReorderTrustedDevicesAction(c.from, c.to));
    EXPECT_EQ(fingerprints(notifier->state()), c.expected) << c.from << "->" << c.to;
  }
  // Four devices have the positions 0 to 3, so 4 is the first value out of range.
  EXPECT_THROW(run(ReorderTrustedDevicesAction(0, 4)), std::out_of_range);
}

TEST_F(TrustedDevices, LoadFillsDefaultsAndSkipsItemsThatDoNotDecode) {
  // The first item lacks the three flags, the second is not JSON, the third has no address, port
  // or alias, and the last is complete. A bad item costs only itself.
  memory.texts = std::vector<std::string>{
      R"({"id":"1","fingerprint":"a","ip":"1.2.3.4","port":1,"alias":"A","deviceType":"linux"})",
      "not json", R"({"id":"2","fingerprint":"b"})", toJson(device("c"))};
  auto loaded = loadTrustedDevices(memory.storage());
  ASSERT_EQ(fingerprints(loaded), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(loaded[0].allowRead);
  EXPECT_TRUE(loaded[0].allowWrite);
  EXPECT_FALSE(loaded[0].hideDevice);
  memory.texts.reset();
  EXPECT_TRUE(loadTrustedDevices(memory.storage()).empty());
}

// The new list may be published only after its write succeeded; otherwise watchers would hear of a
// device that storage does not have.
TEST_F(TrustedDevices, AFailedWriteKeepsTheOldList) {
  seed({"a"});
  memory.failWrites = true;
  int notified = 0;
  auto subscription = notifier->watch([&](const auto&) { ++notified; });
  EXPECT_THROW(run(UpsertTrustedDeviceAction(device("b"))), std::runtime_error);
  EXPECT_EQ(fingerprints(notifier->state()), std::vector<std::string>{"a"});
  EXPECT_EQ(notified, 0);
}

// The actions are all spawned before the context runs, and each write suspends. An action that
// took its copy of the list before an earlier one had saved would write that change away again.
TEST_F(TrustedDevices, OverlappingActionsAllSurvive) {
  seed({"a"});
  int done = 0;
  // An action that ended with an exception adds nothing, so a count of 3 means that all succeeded.
  auto count = [&](std::exception_ptr e) { done += e ? 0 : 1; };
  asio::co_spawn(io, notifier->dispatch(UpsertTrustedDeviceAction(device("b"))), count);
  asio::co_spawn(io, notifier->dispatch(UpdateTrustedEndpointAction("a", "New", "10.9.9.9", 7)),
                 count);
  asio::co_spawn(io, notifier->dispatch(UpsertTrustedDeviceAction(device("c"))), count);
  io.run();
  EXPECT_EQ(done, 3);
  EXPECT_EQ(fingerprints(notifier->state()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(notifier->state()[0].alias, "New");
  EXPECT_EQ(loadTrustedDevices(memory.storage()), notifier->state());
}

}  // namespace
}  // namespace qv
