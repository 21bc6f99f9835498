#pragma once
// Where the host hands the history entries of a peer's actions. The history store of the
// client side overrides this entry; the default keeps nothing, so the host works alone.

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "platform/state/provider_container.hpp"
#include "records/recent_file_entry.hpp"

namespace qv {

class HistorySink {
 public:
  virtual ~HistorySink() = default;
  // Completes when the store has taken the entry (it may drop it when history is off, or
  // merge it with the newest entry). Failures reach the caller.
  virtual boost::asio::awaitable<void> addHistoryEntry(RecentFileEntry entry) = 0;
};

class NoHistorySink : public HistorySink {
 public:
  boost::asio::awaitable<void> addHistoryEntry(RecentFileEntry) override { co_return; }
};

inline const Provider<HistorySink> historySinkProvider{
    "historySinkProvider", [](ProviderContainer&) { return std::make_shared<NoHistorySink>(); }};

}  // namespace qv
