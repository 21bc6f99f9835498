#pragma once
// Where the host hands the history entries of a peer's actions. The history store of the
// client side overrides this entry; the default keeps nothing, so the host works alone.

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "platform/state/provider_container.hpp"
#include "records/recent_file_entry.hpp"

namespace qv {

// How an entry waits for its store while a burst of changes is being written. `burst`: it may
// wait for the burst's next store, which the store paces to bound its writes (for writers
// nobody waits on, such as downloads recorded behind their reply). `prompt`: it is stored as
// soon as the running store has ended, for a caller whose reply or next transfer waits on it.
enum class HistoryPace { burst, prompt };

class HistorySink {
 public:
  virtual ~HistorySink() = default;
  // Completes when the store has taken the entry (it may drop it when history is off, or
  // merge it with the newest entry). Failures reach the caller.
  virtual boost::asio::awaitable<void> addHistoryEntry(RecentFileEntry entry, HistoryPace pace) = 0;
};

class NoHistorySink : public HistorySink {
 public:
  boost::asio::awaitable<void> addHistoryEntry(RecentFileEntry, HistoryPace) override { co_return; }
};

inline const Provider<HistorySink> historySinkProvider{
    "historySinkProvider", [](ProviderContainer&) { return std::make_shared<NoHistorySink>(); }};

}  // namespace qv
