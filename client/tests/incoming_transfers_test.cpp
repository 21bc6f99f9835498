/*
 * Drives an IncomingTransfersNotifier through its calls and checks the map it publishes: sessions
 * by id, each with its own map of files. The fixture opens session "s" with "a" (100 bytes) and
 * "b" (10 bytes) and counts notifications through a watcher. The tests then cover the steps of a
 * single file, the calls that must stay silent, and the order in which sessions and files are
 * listed.
 */
#include "client/incoming_transfers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// Works for the session map and for a session's file map alike; the keys come out in iteration
// order, which is what the order test compares.
template <class Map>
std::vector<std::string> keysOf(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

class IncomingTransfersTest : public ::testing::Test {
 protected:
  IncomingTransfersTest() {
    subscription = notifier.watch([this](const IncomingTransfersState&) { ++notified; });
    peer.ip = "10.0.0.2";
    peer.alias = "Laptop";
    notifier.startIncomingTransfer("s", peer, {{"a", "a.txt", 100}, {"b", "b.txt", 10}});
    // Opening "s" is not part of a test, so counting starts from zero after it.
    notified = 0;
  }
  const IncomingTransferFile& file(const std::string& id) {
    return notifier.state().at("s").files.at(id);
  }

  IncomingTransfersNotifier notifier;
  Device peer;
  int notified = 0;
  // Members are destroyed in reverse order, so the subscription goes before the counter its
  // callback writes to and before the notifier.
  Subscription subscription;
};

TEST_F(IncomingTransfersTest, FileStepsAndClamping) {
  const IncomingTransfersState before = notifier.state();
  notifier.markIncomingReceiving("s", "a", 1234);
  EXPECT_EQ(notifier.state().at("s").startedMs, 1234);
  EXPECT_EQ(file("a").status, ActiveUploadFileStatus::receiving);
  struct Case {
    std::int64_t bytes;
    std::int64_t stored;
  };
  // "a" has 100 bytes: 50 is kept, 500 is capped at 100 and -5 is raised to 0. The last case
  // leaves 0, so the 100 seen after completion cannot come from progress.
  for (const Case c : {Case{50, 50}, Case{500, 100}, Case{-5, 0}}) {
    notifier.setIncomingBytes("s", "a", c.bytes);
    EXPECT_EQ(file("a").bytesReceived, c.stored) << c.bytes;
  }
  // Completion fills the size even when the last progress was skipped.
  notifier.completeIncomingFile("s", "a");
  EXPECT_EQ(file("a").bytesReceived, 100);
  EXPECT_EQ(file("a").status, ActiveUploadFileStatus::completed);
  // "b" has 10 bytes, so the 99 passed here is stored as 10.
  notifier.failIncomingFile("s", "b", 99);
  EXPECT_EQ(file("b").bytesReceived, 10);
  EXPECT_EQ(file("b").status, ActiveUploadFileStatus::failed);
  // The map handed out earlier never changes.
  EXPECT_EQ(before.at("s").files.at("a").status, ActiveUploadFileStatus::queued);
  EXPECT_EQ(before.at("s").startedMs, std::nullopt);
}

TEST_F(IncomingTransfersTest, UnknownTargetsAndEmptyChangesNotifyNobody) {
  notifier.addIncomingFiles("other", {{"c", "c.txt", 1}});
  notifier.addIncomingFiles("s", {});
  notifier.setIncomingBytes("other", "a", 1);
  notifier.completeIncomingFile("s", "missing");
  notifier.removeIncomingTransfer("other");
  EXPECT_EQ(notified, 0);
  notifier.addIncomingFiles("s", {{"c", "c.txt", 1}});
  EXPECT_EQ(notifier.state().at("s").files.size(), 3u);
  notifier.removeIncomingTransfer("s");
  EXPECT_TRUE(notifier.state().empty());
  notified = 0;
  notifier.clearIncomingTransfers();
  EXPECT_EQ(notified, 0);
  notifier.startIncomingTransfer("t", peer, {});
  notifier.clearIncomingTransfers();
  // One for opening "t" and one for clearing it; the clear of the empty map before them added
  // none.
  EXPECT_EQ(notified, 2);
  EXPECT_TRUE(notifier.state().empty());
}

// The screens list transfers and the receiving files' names in the order they were
// announced, not by their random ids.
TEST_F(IncomingTransfersTest, TransfersAndFilesKeepTheOrderTheyWereAnnouncedIn) {
  notifier.startIncomingTransfer("zeta", peer, {{"z", "z.txt", 1}, {"m", "m.txt", 1}});
  notifier.startIncomingTransfer("alpha", peer, {{"y", "y.txt", 1}});
  EXPECT_EQ(keysOf(notifier.state()), (std::vector<std::string>{"s", "zeta", "alpha"}));

  // "z" is announced again: it takes the new name but keeps its first place, while the new "a"
  // goes to the end.
  notifier.addIncomingFiles("zeta", {{"a", "a.txt", 1}, {"z", "z2.txt", 2}});
  EXPECT_EQ(keysOf(notifier.state().at("zeta").files), (std::vector<std::string>{"z", "m", "a"}));
  EXPECT_EQ(notifier.state().at("zeta").files.at("z").name, "z2.txt");
  notifier.completeIncomingFile("zeta", "z");
  EXPECT_EQ(keysOf(notifier.state().at("zeta").files), (std::vector<std::string>{"z", "m", "a"}));

  // A session opened again keeps its place; one removed and opened again comes last.
  notifier.startIncomingTransfer("s", peer, {{"b", "b.txt", 1}});
  notifier.removeIncomingTransfer("zeta");
  notifier.startIncomingTransfer("zeta", peer, {});
  EXPECT_EQ(keysOf(notifier.state()), (std::vector<std::string>{"s", "alpha", "zeta"}));
}

}  // namespace
}  // namespace qv
