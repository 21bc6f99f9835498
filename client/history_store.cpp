/*
 * Loads the history at construction and afterwards changes it in batches. Adding, removing and
 * clearing wrap their edit in a Change and pass it to enqueueHistoryUpdate; the first caller of a
 * batch to get its turn applies the edits, writes the texts and publishes, and the batch's other
 * callers just learn the outcome. The queue's flags are also touched without its lock, so calls
 * must not run in parallel on several threads. A waiting change may outlive the store, hence the
 * check after each wait.
 */
#include "client/history_store.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/system/system_error.hpp>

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

std::vector<std::string> historyStoredTexts(const HistoryList& next, const HistoryList& previous,
                                            const std::vector<std::string>& previousTexts) {
  std::vector<std::string> texts;
  texts.reserve(next.size());
  // Changes add at the front, fold into the newest and drop entries, so what stays is a
  // subsequence of the old list: one forward walk finds it. Texts not yet made (before the
  // first store) reuse nothing.
  const bool reusable = previous.size() == previousTexts.size();
  // With previous A, B, C and next X, A, C: X is not found and is encoded while from stays 0, A
  // matches at 0 and moves it to 1, C matches at 2. A miss must leave from alone, or the entries
  // after it would find nothing to reuse.
  std::size_t from = 0;
  for (const auto& entry : next) {
    std::size_t at = from;
    if (reusable) {
      while (at < previous.size() && !(previous[at] == entry)) ++at;
    }
    if (reusable && at < previous.size()) {
      texts.push_back(previousTexts[at]);
      from = at + 1;
    } else {
      texts.push_back(historyStoredText(entry));
    }
  }
  return texts;
}

HistoryList loadHistory(const PersistenceService& persistence) {
  HistoryList list;
  for (const auto& text :
       persistence.getStringList(kHistoryKey).value_or(std::vector<std::string>{})) {
    boost::system::error_code ec;
    const auto value = boost::json::parse(text, ec);
    if (ec || !value.is_object()) continue;
    const auto& object = value.as_object();
    // A stored object without the version and entry pair is decoded as the entry itself.
    const boost::json::object* entry = &object;
    const auto* version = object.if_contains("version");
    const auto* inner = object.if_contains("entry");
    if (version != nullptr && version->is_number() && inner != nullptr && inner->is_object()) {
      boost::system::error_code numberError;
      // Read as a double, so 1 and 1.0 both match. The number has to follow kHistoryStoredVersion,
      // which the writer uses; with another one the outer object goes to fromMap.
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

// The base is built before the members, so the list is loaded before persistence is moved from.
HistoryStore::HistoryStore(std::shared_ptr<PersistenceService> persistence)
    : StateNotifier<HistoryList>(loadHistory(*persistence)), persistence_(std::move(persistence)) {}

HistoryStore::~HistoryStore() {
  queue_->alive = false;
}

asio::awaitable<void> HistoryStore::enqueueHistoryUpdate(Change change, HistoryPace pace) {
  const std::shared_ptr<Queue> queue = queue_;
  const auto endIfGone = [&queue] {
    if (!queue->alive) throw boost::system::system_error(asio::error::operation_aborted);
  };
  if (!queue->open) {
    queue->open = std::make_shared<Batch>();
    queue->open->paced = queue->storing;
  }
  const std::shared_ptr<Batch> batch = queue->open;
  batch->changes.push_back(std::move(change));
  if (pace == HistoryPace::prompt) {
    batch->prompt = true;
    if (batch->pause) batch->pause->cancel();
  }
  auto turn = co_await queue->chain.acquire();
  endIfGone();
  if (!batch->done) {
    // With the last store started at 0 ms and a 50 ms interval, a turn at 20 ms waits 30 ms, and
    // one at 70 ms finds the time already past and goes on.
    if (batch->paced && !batch->prompt) {
      // The batch stays open while it waits, so the rest of the burst joins it.
      batch->pause = std::make_shared<asio::steady_timer>(
          co_await asio::this_coro::executor, queue->lastStoreStart + queue->burstInterval);
      // A cancelled pause comes back as a value, not an exception, so a prompt change leads
      // straight on to the store.
      co_await batch->pause->async_wait(asio::as_tuple(asio::use_awaitable));
      batch->pause.reset();
      endIfGone();
    }
    // The first of the batch to get its turn stores all of it; later changes open a new one.
    if (queue->open == batch) queue->open.reset();
    // Set before the write, so a failed batch is not stored again by its next caller.
    batch->done = true;
    queue->storing = true;
    queue->lastStoreStart = std::chrono::steady_clock::now();
    try {
      HistoryList next = state();
      for (const auto& each : batch->changes) next = each(std::move(next));
      auto texts = historyStoredTexts(next, state(), storedTexts_);
      co_await persistence_->setStringList(kHistoryKey, texts);
      // Once the store is gone its members must not be touched; the batch and queue, still held
      // here, take the outcome.
      endIfGone();
      storedTexts_ = std::move(texts);
      setState(std::move(next));
    } catch (...) {
      batch->error = std::current_exception();
    }
    queue->storing = false;
  }
  if (batch->error) std::rethrow_exception(batch->error);
}

asio::awaitable<void> HistoryStore::addHistoryEntry(RecentFileEntry entry, HistoryPace pace) {
  if (!persistence_->getSaveHistory()) co_return;
  // Named: g++ 12 may destroy a temporary inside a co_await expression twice.
  Change change = [this, entry = std::move(entry)](HistoryList list) {
    // Read when the change runs, so a new depth counts for changes still waiting. A setting of 3
    // gives 10, one of 5000 gives 1000.
    const auto depth =
        std::clamp(persistence_->getHistoryDepth(), kMinHistoryDepth, kMaxHistoryDepth);
    if (!list.empty() && sameHistoryItem(list.front(), entry)) {
      // A newest item with count 3 and a repeat with count 1 become one with count 4 and the new
      // time; an earlier local path stays unless the repeat brings one.
      RecentFileEntry& merged = list.front();
      merged.timestamp = entry.timestamp;
      merged.count += entry.count;
      if (entry.localPath) merged.localPath = entry.localPath;
    } else {
      list.insert(list.begin(), entry);
    }
    if (list.size() > static_cast<std::size_t>(depth)) {
      list.resize(static_cast<std::size_t>(depth));
    }
    return list;
  };
  co_await enqueueHistoryUpdate(std::move(change), pace);
}

asio::awaitable<void> HistoryStore::removeHistoryWhere(
    std::function<bool(const RecentFileEntry&)> predicate) {
  Change change = [predicate = std::move(predicate)](HistoryList list) {
    std::erase_if(list, predicate);
    return list;
  };
  co_await enqueueHistoryUpdate(std::move(change));
}

asio::awaitable<void> HistoryStore::clearHistory() {
  Change change = [](HistoryList) { return HistoryList{}; };
  co_await enqueueHistoryUpdate(std::move(change));
}

void installHistoryStore(ProviderContainer& container) {
  auto& store = container.read(historyStoreProvider);
  // Shares no ownership: the sink pointer is good only while the container keeps the store.
  container.override(historySinkProvider,
                     std::shared_ptr<HistorySink>(std::shared_ptr<void>(), &store));
}

}  // namespace qv
