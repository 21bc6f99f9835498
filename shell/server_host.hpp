#pragma once
// The shell's view of the sharing host: the server controller of the registry.

#include <memory>

#include "platform/state/provider_container.hpp"
#include "shell/host_port.hpp"

namespace qv::shell {

// Reads the server controller (and so creates it); call on the app loop.
std::shared_ptr<HostPort> makeServerHost(ProviderContainer& container);

}  // namespace qv::shell
