#pragma once
// The network event log: the newest lines about what the device does on the network, for
// the diagnostics panel; every line also goes to the logger "Network". Lines begin with
// "[TCP]", "[UDP]", "[mDNS]" or "[Scan]". Never persisted. Lines must carry no secrets.

#include <string>
#include <vector>

#include "platform/state/provider_container.hpp"
#include "platform/state/state_notifier.hpp"
#include "records/log_entry.hpp"

namespace qv {

inline constexpr std::size_t kNetworkLogCapacity = 300;

class NetworkLogNotifier : public StateNotifier<std::vector<LogEntry>> {
 public:
  // Logs the line, then publishes the list with it appended (oldest dropped past 300).
  void add(std::string line);
  void clear();
};

inline const Provider<NetworkLogNotifier> networkLogProvider{
    "networkLogProvider",
    [](ProviderContainer&) { return std::make_shared<NetworkLogNotifier>(); }};

// Records one line; never fails.
void addNetworkLog(ProviderContainer& container, std::string line);

}  // namespace qv
