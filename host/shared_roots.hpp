#pragma once
// The actions that change the list of shared folders. The list lives in the settings state
// and is stored under "shared_roots_v1"; each action stores the new list first and
// publishes it afterwards, so a failed write changes nothing. Actions run one after
// another, so overlapping ones all survive.

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/folder_path.hpp"
#include "host/shared_root_file_system.hpp"
#include "platform/state/provider_container.hpp"
#include "records/date_time.hpp"
#include "records/persistence_service.hpp"
#include "records/settings_notifier.hpp"
#include "records/shared_root.hpp"

namespace qv {

// The stored list in order; texts that are not a JSON object of a root are skipped.
std::vector<SharedRoot> loadSharedRoots(const PersistenceService& persistence);
asio::awaitable<void> persistSharedRoots(PersistenceService& persistence,
                                         const std::vector<SharedRoot>& roots);

class SharedRootsNotifier {
 public:
  struct Options {
    std::function<DateTime()> now;       // default DateTime::nowUtc
    std::function<std::string()> newId;  // default generateId
    PathStyle style = kHostPathStyle;
  };

  explicit SharedRootsNotifier(SettingsNotifier& settings);
  SharedRootsNotifier(SettingsNotifier& settings, Options options);

  const std::vector<SharedRoot>& roots() const { return settings_.state().sharedRoots; }

  // Blank texts and folders already shared (by isSameFolderPath) change nothing.
  asio::awaitable<void> addSharedRoot(std::string path);
  asio::awaitable<void> removeSharedRoot(std::string id);
  // Points the root at another folder; keeps its id and creation time.
  asio::awaitable<void> reselectSharedRoot(std::string id, std::string path);
  asio::awaitable<void> updateSharedRoot(SharedRoot root);

 private:
  asio::awaitable<void> store(std::vector<SharedRoot> roots);
  asio::awaitable<void> update(SharedRoot root);

  SettingsNotifier& settings_;
  Options options_;
  PathLockTable chain_;
};

// Built on first read over settingsProvider.
extern const Provider<SharedRootsNotifier> sharedRootsProvider;

}  // namespace qv
