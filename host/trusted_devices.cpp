/*
 * Loads the stored list as the notifier's first state, then changes it by copy: a dispatch takes
 * its turn on the lock, edits a copy of the state and hands it to storeAndPublish. The lookups
 * read the published state without the lock, so during a write they still see the old list.
 */
#include "host/trusted_devices.hpp"

#include <algorithm>

#include "platform/logger/logger.hpp"

namespace qv {

namespace {
const log::Logger& logger() {
  static const log::Logger instance("TrustedDevices");
  return instance;
}
}  // namespace

std::vector<FavoriteDevice> loadTrustedDevices(const TrustedDevicesStorage& storage) {
  std::vector<FavoriteDevice> devices;
  const auto texts = storage.read();
  if (!texts) return devices;
  for (std::size_t i = 0; i < texts->size(); ++i) {
    try {
      // With three texts and the second unreadable, two devices load and the log names #1. The
      // skipped entry is also missing from the next list written.
      devices.push_back(fromJson<FavoriteDevice>((*texts)[i]));
    } catch (const std::exception& error) {
      // The item's text may hold a pairing identifier: log only its position.
      logger().warning(
          "Skipping stored trusted device #" + std::to_string(i) + " that cannot be read",
          error.what());
    }
  }
  return devices;
}

asio::awaitable<void> persistTrustedDevices(const TrustedDevicesStorage& storage,
                                            const std::vector<FavoriteDevice>& devices) {
  std::vector<std::string> texts;
  texts.reserve(devices.size());
  for (const auto& device : devices) texts.push_back(toJson(device));
  co_await storage.write(std::move(texts));
}

// The base is initialized first, so the list is read before the storage is moved into its member.
TrustedDevicesNotifier::TrustedDevicesNotifier(TrustedDevicesStorage storage)
    : StateNotifier(loadTrustedDevices(storage)), storage_(std::move(storage)) {}

std::optional<FavoriteDevice> TrustedDevicesNotifier::findByFingerprint(
    const std::string& fingerprint) const {
  for (const auto& device : state()) {
    if (device.fingerprint == fingerprint) return device;
  }
  return std::nullopt;
}

bool TrustedDevicesNotifier::hasDeviceAt(const asio::ip::address& address) const {
  for (const auto& device : state()) {
    boost::system::error_code invalid;
    // Comparing parsed addresses lets different spellings of one IPv6 address match; the error
    // code makes an unparsable stored ip a skip, not an exception.
    const auto known = asio::ip::make_address(device.ip, invalid);
    if (!invalid && known == address) return true;
  }
  return false;
}

asio::awaitable<void> TrustedDevicesNotifier::storeAndPublish(std::vector<FavoriteDevice> next) {
  co_await persistTrustedDevices(storage_, next);
  setState(std::move(next));
}

asio::awaitable<void> TrustedDevicesNotifier::dispatch(UpsertTrustedDeviceAction action) {
  auto turn = co_await chain_.acquire();
  // Copied only once the turn is held: a copy taken before the wait would lack the previous
  // action's change and undo it.
  auto next = state();
  auto it = std::find_if(next.begin(), next.end(), [&](const FavoriteDevice& d) {
    return d.fingerprint == action.device.fingerprint;
  });
  // A new device goes to the end; a known one is replaced in place and keeps its position.
  if (it == next.end()) {
    next.push_back(std::move(action.device));
  } else {
    *it = std::move(action.device);
  }
  co_await storeAndPublish(std::move(next));
}

asio::awaitable<void> TrustedDevicesNotifier::dispatch(UpdateTrustedEndpointAction action) {
  auto turn = co_await chain_.acquire();
  auto next = state();
  auto it = std::find_if(next.begin(), next.end(), [&](const FavoriteDevice& d) {
    return d.fingerprint == action.fingerprint;
  });
  // An unknown fingerprint adds nothing, and an unchanged endpoint costs no write.
  if (it == next.end()) co_return;
  if (it->alias == action.alias && it->ip == action.ip && it->port == action.port) co_return;
  *it = it->copyWith({.ip = action.ip, .port = action.port, .alias = action.alias});
  co_await storeAndPublish(std::move(next));
}

asio::awaitable<void> TrustedDevicesNotifier::dispatch(RemoveTrustedDeviceAction action) {
  auto turn = co_await chain_.acquire();
  auto next = state();
  std::erase_if(next, [&](const FavoriteDevice& d) { return d.fingerprint == action.fingerprint; });
  co_await storeAndPublish(std::move(next));
}

asio::awaitable<void> TrustedDevicesNotifier::dispatch(ReorderTrustedDevicesAction action) {
  auto turn = co_await chain_.acquire();
  auto next = state();
  const int size = static_cast<int>(next.size());
  // Checked under the lock, because the list may have shrunk while this action waited.
  if (action.from < 0 || action.from >= size || action.to < 0 || action.to >= size) {
    throw std::out_of_range("Trusted device position out of range");
  }
  auto moved = std::move(next[action.from]);
  // The target is the index in the finished list: moving 0 to 2 in A B C D leaves B C D, then
  // gives B C A D. Moving to the last index inserts at the end.
  next.erase(next.begin() + action.from);
  next.insert(next.begin() + action.to, std::move(moved));
  co_await storeAndPublish(std::move(next));
}

}  // namespace qv
