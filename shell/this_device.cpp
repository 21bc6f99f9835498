/*
 * Flattens network, server, platform and identity data into one device record, with placeholders
 * for what is absent.
 */
#include "shell/this_device.hpp"

namespace qv {
namespace {
constexpr const char* kNone = "-";
constexpr int kStoppedPort = -1;
}  // namespace

ThisDevice thisDeviceOf(const NetworkState& network,
                        const std::optional<shell::RunningServer>& server,
                        const PlatformInfo& platform, const std::string& fingerprint) {
  ThisDevice device;
  device.ip = network.localIps.empty() ? kNone : network.localIps.front();
  // Without a running server the port is -1, which no real port can equal, and the alias below
  // becomes "-".
  device.port = server ? server->port : kStoppedPort;
  device.fingerprint = fingerprint;
  device.alias = server ? server->alias : kNone;
  device.deviceModel = platform.name;
  device.deviceType = platform.deviceType;
  return device;
}

}  // namespace qv
