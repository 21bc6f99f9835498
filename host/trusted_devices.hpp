#pragma once
// The trusted (paired) devices: one ordered list, stored under the preference "devices" as
// one JSON text per device. It changes only through the four actions; each computes the
// new list, stores it, and publishes it after the write succeeded. Actions run one after
// another, so a pairing upsert and an endpoint refresh that arrive together both survive.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/async/fifo_lock.hpp"
#include "platform/state/provider_container.hpp"
#include "platform/state/state_notifier.hpp"
#include "records/favorite_device.hpp"

namespace qv {

namespace asio = boost::asio;

inline constexpr std::string_view kTrustedDevicesKey = "devices";

// Where the list is kept: the string list under "devices".
struct TrustedDevicesStorage {
  std::function<std::optional<std::vector<std::string>>()> read;
  std::function<asio::awaitable<void>(std::vector<std::string>)> write;
};

// The actions have constructors on purpose: g++ 12 destroys a braced aggregate temporary
// twice when it is an argument inside a co_await expression, and callers write
// `co_await notifier.dispatch(UpsertTrustedDeviceAction{device})`.
struct UpsertTrustedDeviceAction {
  explicit UpsertTrustedDeviceAction(FavoriteDevice d) : device(std::move(d)) {}
  FavoriteDevice device;
};
struct UpdateTrustedEndpointAction {
  UpdateTrustedEndpointAction(std::string f, std::string a, std::string i, std::int64_t p)
      : fingerprint(std::move(f)), alias(std::move(a)), ip(std::move(i)), port(p) {}
  std::string fingerprint;
  std::string alias;
  std::string ip;
  std::int64_t port = 0;
};
struct RemoveTrustedDeviceAction {
  explicit RemoveTrustedDeviceAction(std::string f) : fingerprint(std::move(f)) {}
  std::string fingerprint;
};
struct ReorderTrustedDevicesAction {
  ReorderTrustedDevicesAction(int f, int t) : from(f), to(t) {}
  int from = 0;
  int to = 0;
};

// Decodes every stored text in order; an item that does not decode is skipped and logged,
// so one damaged entry does not lose the others.
std::vector<FavoriteDevice> loadTrustedDevices(const TrustedDevicesStorage& storage);
asio::awaitable<void> persistTrustedDevices(const TrustedDevicesStorage& storage,
                                            const std::vector<FavoriteDevice>& devices);

class TrustedDevicesNotifier : public StateNotifier<std::vector<FavoriteDevice>> {
 public:
  explicit TrustedDevicesNotifier(TrustedDevicesStorage storage);

  // Each returns after the new list was stored and published; a failed write reaches the
  // caller and keeps the old list.
  asio::awaitable<void> dispatch(UpsertTrustedDeviceAction action);
  asio::awaitable<void> dispatch(UpdateTrustedEndpointAction action);
  asio::awaitable<void> dispatch(RemoveTrustedDeviceAction action);
  asio::awaitable<void> dispatch(ReorderTrustedDevicesAction action);

  // The first device with that fingerprint.
  std::optional<FavoriteDevice> findByFingerprint(const std::string& fingerprint) const;
  // Whether the address is the last known address of a trusted device.
  bool hasDeviceAt(const asio::ip::address& address) const;

 private:
  asio::awaitable<void> storeAndPublish(std::vector<FavoriteDevice> next);

  TrustedDevicesStorage storage_;
  FifoLock chain_;
};

// Built on first read with the preference service.
extern const Provider<TrustedDevicesNotifier> trustedDevicesProvider;

}  // namespace qv
