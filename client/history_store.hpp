#pragma once
// The history of transfers and changes, newest first. A repeat of the newest item is folded
// into it, the length is bounded by the history depth, and every change runs through one
// queue that stores the list before it publishes it, so a watcher never sees a list that is
// not yet stored and two changes never interleave.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "host/history_sink.hpp"
#include "platform/async/fifo_lock.hpp"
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
// During a burst of changes (a folder download records every file) the list is stored at
// most once per this interval; a change made while no store runs is stored at once, and a
// prompt one (HistoryPace) as soon as the running store has ended.
inline constexpr std::chrono::milliseconds kHistoryBurstStoreInterval{50};

using HistoryList = std::vector<RecentFileEntry>;

// Action, direction, peer fingerprint, root, folder flag and path equal.
bool sameHistoryItem(const RecentFileEntry& a, const RecentFileEntry& b);
// The stored list; items that do not decode are skipped.
HistoryList loadHistory(const PersistenceService& persistence);
// {"version":1,"entry":{...}} without blanks.
std::string historyStoredText(const RecentFileEntry& entry);
// The stored texts of `next`, taking the text of `previous[i]` (from `previousTexts`) for
// each entry that `previous` holds unchanged in the same order, and encoding the others.
std::vector<std::string> historyStoredTexts(const HistoryList& next, const HistoryList& previous,
                                            const std::vector<std::string>& previousTexts);

class HistoryStore : public StateNotifier<HistoryList>, public HistorySink {
 public:
  // Takes the list as it stands and answers the new one.
  using Change = std::function<HistoryList(HistoryList)>;

  explicit HistoryStore(std::shared_ptr<PersistenceService> persistence);
  ~HistoryStore() override;

  // Nothing when saving history is off at the time of the call.
  asio::awaitable<void> addHistoryEntry(RecentFileEntry entry,
                                        HistoryPace pace = HistoryPace::burst) override;
  asio::awaitable<void> removeHistoryWhere(std::function<bool(const RecentFileEntry&)> predicate);
  asio::awaitable<void> clearHistory();
  // Runs `change` on the current list after every change queued before it has ended, stores
  // the result and publishes it. A failed store reaches the caller and publishes nothing.
  // Changes that queued up behind one store are applied in order and stored together, so a
  // burst of transfers costs one write of the preference file, not one each. A change made
  // while a store runs waits for the next store, kHistoryBurstStoreInterval after the
  // start of the running one, and completes when that store has ended. A prompt change
  // skips that pause, for the whole batch it joins: its caller's reply waits on it.
  asio::awaitable<void> enqueueHistoryUpdate(Change change, HistoryPace pace = HistoryPace::burst);
  // The pause between the stores of a burst (tests stretch it to see who waits for it). A
  // pause running now ends at once, so a batch held by a stretched pause is stored.
  void setBurstInterval(std::chrono::milliseconds interval) {
    queue_->burstInterval = interval;
    if (queue_->open && queue_->open->pause) queue_->open->pause->cancel();
  }

 private:
  struct Batch {
    std::vector<Change> changes;
    bool paced = false;   // opened while a store ran: part of a burst
    bool prompt = false;  // holds a prompt change: stored without the burst's pause
    // The burst's pause while the batch waits in it, so that a prompt change ends it.
    std::shared_ptr<asio::steady_timer> pause;
    bool done = false;
    std::exception_ptr error;
  };

  // Only a stored change may replace the list: the stored texts below follow it.
  using StateNotifier<HistoryList>::setState;

  std::shared_ptr<PersistenceService> persistence_;
  // The stored text of each entry of the published list, in its order: a change encodes
  // only the entries it added or altered, not the whole history again. Empty until the
  // first store, which encodes every entry, so start-up encodes none.
  std::vector<std::string> storedTexts_;
  // Shared with every change in progress: a change still waiting when the store goes away
  // (the loop is stopped and its pending work destroyed after the core) releases its turn
  // into a live chain and ends without touching the store.
  struct Queue {
    FifoLock chain;
    std::shared_ptr<Batch> open;  // the batch new changes join; taken by its first turn
    bool storing = false;
    std::chrono::steady_clock::time_point lastStoreStart;
    std::chrono::milliseconds burstInterval = kHistoryBurstStoreInterval;
    bool alive = true;
  };
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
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
