/*
 * Supplies Recent data as plain values and a core that shows them on command. A test builds
 * entries and transfers, changes what it cares about and passes them to the fake core, which
 * publishes them as a new snapshot. Removals publish the same way, while cancelled sessions are
 * only recorded. The cores are handed to a scene as bare pointers, so they must outlive it.
 */
#pragma once
// Small builders of history entries and transfers, the Recent page's core as a script whose
// history writes can be made to fail, and what a scene of the page is handed.

#include <QVariantMap>
#include <deque>
#include <string>
#include <vector>

#include "screens/devices/devices_core.hpp"
#include "screens/recent/recent_core.hpp"

namespace qv::screens::testing {

// Name and path follow from the id: "l1" gives "l1.jpg" in "2024/l1.jpg". The timestamp is the
// same for every entry, so a test about order must set its own.
inline RecentFileEntry entry(std::string id, RecentFileDirection direction,
                             std::optional<std::string> fingerprint = std::nullopt,
                             std::string alias = "Peer", DeviceType type = DeviceType::windows) {
  RecentFileEntry e;
  e.id = std::move(id);
  e.direction = direction;
  e.peerFingerprint = std::move(fingerprint);
  e.peerAlias = std::move(alias);
  e.peerDeviceType = type;
  e.rootId = "root";
  e.rootDisplayName = "Photos";
  e.relativePath = "2024/" + e.id + ".jpg";
  e.fileName = e.id + ".jpg";
  e.timestamp = DateTime::fromMilliseconds(1'700'000'000'000, true);
  return e;
}

inline RecentFileEntry peerEntry(std::string id, std::string fingerprint,
                                 RecentFileDirection direction = RecentFileDirection::outgoing) {
  // The fingerprint is used in two arguments, whose order of evaluation is not fixed, so it is
  // copied and not moved.
  return entry(std::move(id), direction, fingerprint, "Alias of " + fingerprint);
}

inline RecentFileEntry localEntry(std::string id) {
  return entry(std::move(id), RecentFileDirection::local);
}

inline IncomingTransfer transfer(std::string session, std::string fingerprint,
                                 std::vector<IncomingTransferFile> files = {}) {
  IncomingTransfer t;
  t.sessionId = std::move(session);
  t.peer.fingerprint = fingerprint;
  t.peer.alias = "Sender " + fingerprint;
  t.peer.deviceType = DeviceType::mac;
  t.peer.ip = "10.0.0.9";
  // Files are keyed by id; of two with the same id the later one stays.
  for (auto& file : files) t.files.insert_or_assign(file.id, file);
  return t;
}

class FakeRecentCore : public RecentCore {
 public:
  // Replaces both halves of the snapshot: leaving out the transfers clears them.
  void set(HistoryList history, IncomingTransfersState transfers = {}) {
    publish({std::move(history), std::move(transfers)});
  }
  // Answers before it returns. A failed write still counts in `writes` but publishes nothing; a
  // successful one publishes first, so `done` already sees the new history.
  void removeHistoryWhere(Predicate predicate, Done done) override {
    ++writes;
    if (failWrites) {
      done(false);
      return;
    }
    RecentSnapshot next = snapshot();
    std::erase_if(next.history, predicate);
    publish(std::move(next));
    done(true);
  }
  // Goes through the removal above, so it is counted and can be made to fail too.
  void clearHistory(Done done) override {
    removeHistoryWhere([](const RecentFileEntry&) { return true; }, std::move(done));
  }
  void cancelUploadSession(std::string sessionId) override {
    canceled.push_back(std::move(sessionId));
  }

  bool failWrites = false;
  int writes = 0;
  std::vector<std::string> canceled;
};

// A scene's initial properties: `recentCore` and `devicesCore`, for its Recent page.
inline QVariantMap handedCores(RecentCore& core, DevicesCore& devices) {
  return {{QStringLiteral("recentCore"), QVariant::fromValue<QObject*>(&core)},
          {QStringLiteral("devicesCore"), QVariant::fromValue<QObject*>(&devices)}};
}

}  // namespace qv::screens::testing
