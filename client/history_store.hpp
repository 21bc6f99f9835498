#pragma once
// The history of transfers and changes, newest first. A repeat of the newest item is folded
// into it, the length is bounded by the history depth, and every change runs through one
// queue that stores the list before it publishes it, so a watcher never sees a list that is
// not yet stored and two changes never interleave.

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "host/history_sink.hpp"
#include "host/lifecycle_chain.hpp"
#include "platform/state/provider_container.hpp"
#include "platform/state/state_notifier.hpp"
#include "records/persistence_service.hpp"
#include "records/recent_file_entry.hpp"

namespace qv {

namespace asio = boost::asio;

inline constexpr const char* kHistoryKey = "history";
inline constexpr std::int64_t kHistoryStoredVersion = 1;
inline constexpr std::int64_t kMinHistoryDepth = 10;
inline constexpr std::int64_t kMaxHistoryDepth = 1000;

using HistoryList = std::vector<RecentFileEntry>;

// Action, direction, peer fingerprint, root, folder flag and path equal.
bool sameHistoryItem(const RecentFileEntry& a, const RecentFileEntry& b);
// The stored list; items that do not decode are skipped.
HistoryList loadHistory(const PersistenceService& persistence);
// {"version":1,"entry":{...}} without blanks.
std::string historyStoredText(const RecentFileEntry& entry);

class HistoryStore : public StateNotifier<HistoryList>, public HistorySink {
 public:
  using Change = std::function<HistoryList(const HistoryList&)>;

  explicit HistoryStore(std::shared_ptr<PersistenceService> persistence);

  // Nothing when saving history is off at the time of the call.
  asio::awaitable<void> addHistoryEntry(RecentFileEntry entry) override;
  asio::awaitable<void> removeHistoryWhere(std::function<bool(const RecentFileEntry&)> predicate);
  asio::awaitable<void> clearHistory();
  // Runs `change` on the current list after every change queued before it has ended, stores
  // the result and publishes it. A failed store reaches the caller and publishes nothing.
  // Changes that queued up behind one store are applied in order and stored together, so a
  // burst of transfers costs one write of the preference file, not one each.
  asio::awaitable<void> enqueueHistoryUpdate(Change change);

 private:
  struct Batch {
    std::vector<Change> changes;
    bool done = false;
    std::exception_ptr error;
  };

  std::shared_ptr<PersistenceService> persistence_;
  LifecycleChain queue_;
  std::shared_ptr<Batch> open_;  // the batch new changes join; taken by its first turn
};

// Made on first read over the preference service.
inline const Provider<HistoryStore> historyStoreProvider{
    "historyStoreProvider", [](ProviderContainer& container) {
      auto& persistence = container.read(persistenceProvider);
      return std::make_shared<HistoryStore>(
          std::shared_ptr<PersistenceService>(std::shared_ptr<void>(), &persistence));
    }};

// Makes the host record peers' actions in this store (before the host's first read).
void installHistoryStore(ProviderContainer& container);

}  // namespace qv
