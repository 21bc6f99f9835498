#pragma once
// The requesting side of pairing: asks this user, sends this device's self-description with
// the identifier it issues to the peer, accepts the reply only from the computer that was
// discovered, stores the peer as trusted with the identifier the peer issued, and tells the
// user how it went. Network and reply problems never raise; they end as a message and none.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "platform/state/provider_container.hpp"
#include "records/device.hpp"
#include "records/favorite_device.hpp"
#include "records/pairing_records.hpp"

namespace qv {

namespace asio = boost::asio;

// Takes a device that stopped answering off the nearby list. The host's NearbyDevicesPort
// offers no removal, so the desktop program plugs the nearby list in here; the default
// removes nothing.
class NearbyDeviceRemoval {
 public:
  virtual ~NearbyDeviceRemoval() = default;
  virtual void removeDeviceByIp(const std::string& /*ip*/) {}
};

inline const Provider<NearbyDeviceRemoval> nearbyDeviceRemovalProvider{
    "nearbyDeviceRemovalProvider",
    [](ProviderContainer&) { return std::make_shared<NearbyDeviceRemoval>(); }};

class PairingService {
 public:
  explicit PairingService(ProviderContainer& container) : container_(container) {}

  // The trusted record when it already holds the peer's identifier, else pair() with the
  // confirmation.
  asio::awaitable<std::optional<FavoriteDevice>> ensurePaired(Device device);
  asio::awaitable<std::optional<FavoriteDevice>> pair(Device device, bool confirm = true);
  // Whether the peer still answers at its address (after a failed connection): an answer
  // refreshes it in the nearby list, silence removes it from there.
  asio::awaitable<bool> reprobe(Device device);

  // The record this device would keep for the peer, before the reply.
  FavoriteDevice candidateFor(const Device& device) const;
  // This device as the pairing request describes it.
  RegisterDto selfDescription() const;

 private:
  asio::awaitable<bool> navigatorShown();
  ProviderContainer& container_;
};

inline const Provider<PairingService> pairingServiceProvider{
    "pairingServiceProvider",
    [](ProviderContainer& container) { return std::make_shared<PairingService>(container); }};

}  // namespace qv
