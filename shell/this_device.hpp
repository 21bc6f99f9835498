/*
 * Declares the record, the function that fills it from plain values, and a provider that calls
 * that function with the latest state of its four sources.
 */
#pragma once
// This computer as a device record, recomputed whenever the network state, the server
// state, the platform descriptor or the identity (a replaced security context) changes.

#include <string>

#include "records/security_context.hpp"
#include "shell/discovery_port.hpp"
#include "shell/host_port.hpp"
#include "shell/registry.hpp"

namespace qv {

struct ThisDevice {
  std::string ip;
  // The same value thisDeviceOf writes while no server runs.
  int port = -1;
  std::string fingerprint;
  std::string alias;
  std::string deviceModel;
  DeviceType deviceType = DeviceType::windows;
  bool operator==(const ThisDevice&) const = default;
};

ThisDevice thisDeviceOf(const NetworkState& network,
                        const std::optional<shell::RunningServer>& server,
                        const PlatformInfo& platform, const std::string& fingerprint);

inline const Provider<ViewNotifier<ThisDevice>> thisDeviceProvider{
    "thisDeviceProvider", [](ProviderContainer& c) {
      auto& discovery = c.read(shell::discoveryPortProvider);
      auto& host = c.read(shell::hostPortProvider);
      auto& platform = c.read(platformInfoProvider);
      auto& identity = c.read(securityContextProvider);
      // The lambda is kept by the view and outlives this factory. Its by-reference captures name
      // objects obtained from the container, so those must outlive the view; a plain local
      // captured here would dangle.
      auto view = std::make_shared<ViewNotifier<ThisDevice>>([&] {
        return thisDeviceOf(discovery.networkState().state(), host.serverState().state(),
                            platform.state(), identity.state().certificateHash);
      });
      // Each source the lambda reads is followed; a new input needs its own follow, or the record
      // goes stale.
      view->follow(discovery.networkState());
      view->follow(host.serverState());
      view->follow(platform);
      view->follow(identity);
      return view;
    }};

}  // namespace qv
