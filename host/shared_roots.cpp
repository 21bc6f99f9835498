/*
 * Keeps the list of shared folders in step between the preference store and the settings state.
 * Each public action waits for its turn on one chain, copies the current list, changes the copy
 * and hands it to store, which writes it and then publishes it. An action that finds nothing to
 * change returns before store, so nothing is written or published.
 */
#include "host/shared_roots.hpp"

#include <boost/json/parse.hpp>

#include "platform/logger/logger.hpp"
#include "records/native_services.hpp"

namespace qv {

namespace {

// A single key puts the actions in one queue, whichever root they touch, because each of them
// rewrites the whole list.
constexpr std::string_view kChainKey = "shared-roots";
constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

// Cuts white space at both ends and keeps it inside: for two spaces, "/a b", a space and a
// newline, first is 2 and last is 5, so four characters from index 2 remain. A blank text gives an
// empty string.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhiteSpace);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::vector<SharedRoot> loadSharedRoots(const PersistenceService& persistence) {
  std::vector<SharedRoot> roots;
  const auto texts = persistence.getStringList(prefkeys::kSharedRoots);
  if (!texts) return roots;
  for (const auto& text : *texts) {
    // The try sits inside the loop so that one bad text costs only itself and the roots after it
    // still load, in stored order.
    try {
      roots.push_back(fromJson<SharedRoot>(text));
    } catch (const std::exception&) {
      // Dropped; the next write leaves it out of the store.
    }
  }
  return roots;
}

asio::awaitable<void> persistSharedRoots(PersistenceService& persistence,
                                         const std::vector<SharedRoot>& roots) {
  std::vector<std::string> texts;
  texts.reserve(roots.size());
  for (const auto& root : roots) texts.push_back(toJson(root));
  std::string key = prefkeys::kSharedRoots;
  co_await persistence.setStringList(std::move(key), std::move(texts));
}

SharedRootsNotifier::SharedRootsNotifier(SettingsNotifier& settings)
    : SharedRootsNotifier(settings, Options{}) {}

SharedRootsNotifier::SharedRootsNotifier(SettingsNotifier& settings, Options options)
    : settings_(settings), options_(std::move(options)) {
  if (!options_.now) options_.now = [] { return DateTime::nowUtc(); };
  if (!options_.newId) options_.newId = [] { return generateId(); };
}

// The caller must hold the chain's turn: while the write is awaited the loop can run other work,
// and another action starting then would copy a list without this change.
asio::awaitable<void> SharedRootsNotifier::store(std::vector<SharedRoot> roots) {
  co_await persistSharedRoots(settings_.persistence(), roots);
  settings_.publishSharedRoots(std::move(roots));
}

asio::awaitable<void> SharedRootsNotifier::addSharedRoot(std::string path) {
  std::string key(kChainKey);
  auto turn = co_await chain_.acquire(std::move(key));
  const std::string text = trimmed(path);
  if (text.empty()) co_return;
  const std::string normalized = normalizeFolderPath(text, options_.style);
  // Copied only once the turn has come, since an action ahead in the queue may have changed the
  // list during the wait.
  std::vector<SharedRoot> next = roots();
  for (const auto& root : next) {
    if (isSameFolderPath(root.localPath, normalized, options_.style)) co_return;
  }
  next.push_back(SharedRoot{options_.newId(), folderDisplayName(normalized, options_.style),
                            normalized, options_.now().toUtc(), std::nullopt});
  co_await store(std::move(next));
}

asio::awaitable<void> SharedRootsNotifier::removeSharedRoot(std::string id) {
  std::string key(kChainKey);
  auto turn = co_await chain_.acquire(std::move(key));
  std::vector<SharedRoot> next;
  for (const auto& root : roots()) {
    if (root.id != id) next.push_back(root);
  }
  // An equal length means that no root had this id.
  if (next.size() == roots().size()) co_return;
  co_await store(std::move(next));
}

asio::awaitable<void> SharedRootsNotifier::reselectSharedRoot(std::string id, std::string path) {
  std::string key(kChainKey);
  auto turn = co_await chain_.acquire(std::move(key));
  const auto& current = roots();
  auto found = std::find_if(current.begin(), current.end(),
                            [&](const SharedRoot& root) { return root.id == id; });
  if (found == current.end()) co_return;
  const std::string normalized = normalizeFolderPath(trimmed(path), options_.style);
  SharedRoot moved = found->copyWith({.displayName = folderDisplayName(normalized, options_.style),
                                      .localPath = normalized,
                                      .macBookmark = std::nullopt});
  // Calls update and not updateSharedRoot, which would queue behind the turn held here and never
  // get its own.
  co_await update(std::move(moved));
}

asio::awaitable<void> SharedRootsNotifier::updateSharedRoot(SharedRoot root) {
  std::string key(kChainKey);
  auto turn = co_await chain_.acquire(std::move(key));
  co_await update(std::move(root));
}

asio::awaitable<void> SharedRootsNotifier::update(SharedRoot root) {
  std::vector<SharedRoot> next = roots();
  for (auto& existing : next) {
    if (existing.id == root.id) {
      existing = std::move(root);
      co_await store(std::move(next));
      // Leaves at once, because next has been moved from and the loop must not step through it
      // again. An id that matches no root runs off the end and stores nothing.
      co_return;
    }
  }
}

const Provider<SharedRootsNotifier> sharedRootsProvider{
    "sharedRootsProvider", [](ProviderContainer& container) {
      return std::make_shared<SharedRootsNotifier>(container.read(settingsProvider));
    }};

}  // namespace qv
