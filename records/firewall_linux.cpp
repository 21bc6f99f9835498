// This system has no netsh firewall and no elevation prompt of this kind: every call says so.

#include "platform/logger/logger.hpp"
#include "records/firewall.hpp"

namespace qv {

namespace {

constexpr const char* kNotAvailable = "firewall rules are not available on this system";

}  // namespace

bool firewallConfigurationAvailable() {
  return false;
}

void configureFirewall(std::string_view, std::string_view) {
  runElevated({});
}

bool runElevated(const std::vector<std::string>&) {
  log::Logger("CmdHelper").warning("Could not run command as admin", kNotAvailable);
  return false;
}

std::optional<ProcessResult> runPowerShell(const std::vector<std::string>&) {
  return std::nullopt;
}

}  // namespace qv
