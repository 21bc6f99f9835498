#include "client/history_store.hpp"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "records/record_codec_error.hpp"

namespace qv {

bool sameHistoryItem(const RecentFileEntry& a, const RecentFileEntry& b) {
  return a.action == b.action && a.direction == b.direction &&
         a.peerFingerprint == b.peerFingerprint && a.rootId == b.rootId &&
         a.isFolder == b.isFolder && a.relativePath == b.relativePath;
}

std::string historyStoredText(const RecentFileEntry& entry) {
  // {"version":1,"entry":{...}}, written directly: every change rewrites the whole history.
  std::string text = "{\"version\":";
  text += std::to_string(kHistoryStoredVersion);
  text += ",\"entry\":";
  appendJson(text, entry);
  text += '}';
  return text;
}

HistoryList loadHistory(const PersistenceService& persistence) {
  HistoryList list;
  for (const auto& text :
       persistence.getStringList(kHistoryKey).value_or(std::vector<std::string>{})) {
    boost::system::error_code ec;
    const auto value = boost::json::parse(text, ec);
    if (ec || !value.is_object()) continue;
    const auto& object = value.as_object();
    const boost::json::object* entry = &object;
    const auto* version = object.if_contains("version");
    const auto* inner = object.if_contains("entry");
    if (version != nullptr && version->is_number() && inner != nullptr && inner->is_object()) {
      boost::system::error_code numberError;
      if (version->to_number<double>(numberError) == 1.0 && !numberError) {
        entry = &inner->as_object();
      }
    }
    try {
      list.push_back(fromMap<RecentFileEntry>(*entry));
    } catch (const RecordCodecError&) {
      // Damaged items are dropped; the next write removes them from the store.
    }
  }
  return list;
}

HistoryStore::HistoryStore(std::shared_ptr<PersistenceService> persistence)
    : StateNotifier<HistoryList>(loadHistory(*persistence)), persistence_(std::move(persistence)) {}

asio::awaitable<void> HistoryStore::enqueueHistoryUpdate(Change change) {
  if (!open_) open_ = std::make_shared<Batch>();
  const std::shared_ptr<Batch> batch = open_;
  batch->changes.push_back(std::move(change));
  auto turn = co_await queue_.acquire();
  if (!batch->done) {
    // The first of the batch to get its turn stores all of it; later changes open a new one.
    if (open_ == batch) open_.reset();
    batch->done = true;
    try {
      HistoryList next = state();
      for (const auto& each : batch->changes) next = each(next);
      std::vector<std::string> texts;
      texts.reserve(next.size());
      for (const auto& entry : next) texts.push_back(historyStoredText(entry));
      co_await persistence_->setStringList(kHistoryKey, std::move(texts));
      setState(std::move(next));
    } catch (...) {
      batch->error = std::current_exception();
    }
  }
  if (batch->error) std::rethrow_exception(batch->error);
}

asio::awaitable<void> HistoryStore::addHistoryEntry(RecentFileEntry entry) {
  if (!persistence_->getSaveHistory()) co_return;
  // Named: g++ 12 may destroy a temporary inside a co_await expression twice.
  Change change = [this, entry = std::move(entry)](const HistoryList& current) {
    const auto depth =
        std::clamp(persistence_->getHistoryDepth(), kMinHistoryDepth, kMaxHistoryDepth);
    const std::size_t keep = static_cast<std::size_t>(depth) - 1;
    HistoryList next;
    auto rest = current.begin();
    if (!current.empty() && sameHistoryItem(current.front(), entry)) {
      RecentFileEntry merged = current.front();
      merged.timestamp = entry.timestamp;
      merged.count = current.front().count + entry.count;
      if (entry.localPath) merged.localPath = entry.localPath;
      next.push_back(std::move(merged));
      ++rest;
    } else {
      next.push_back(entry);
    }
    const std::size_t tail = std::min<std::size_t>(keep, current.end() - rest);
    next.insert(next.end(), rest, rest + static_cast<std::ptrdiff_t>(tail));
    return next;
  };
  co_await enqueueHistoryUpdate(std::move(change));
}

asio::awaitable<void> HistoryStore::removeHistoryWhere(
    std::function<bool(const RecentFileEntry&)> predicate) {
  Change change = [predicate = std::move(predicate)](const HistoryList& current) {
    HistoryList next;
    for (const auto& entry : current) {
      if (!predicate(entry)) next.push_back(entry);
    }
    return next;
  };
  co_await enqueueHistoryUpdate(std::move(change));
}

asio::awaitable<void> HistoryStore::clearHistory() {
  Change change = [](const HistoryList&) { return HistoryList{}; };
  co_await enqueueHistoryUpdate(std::move(change));
}

void installHistoryStore(ProviderContainer& container) {
  auto& store = container.read(historyStoreProvider);
  container.override(historySinkProvider,
                     std::shared_ptr<HistorySink>(std::shared_ptr<void>(), &store));
}

}  // namespace qv
