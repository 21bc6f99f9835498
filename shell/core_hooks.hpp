#pragma once
// Wires the core subsystems into one another where the lower ones only name a hook: the
// server's start and stop reach the file API, upload sessions, incoming transfers and
// multicast DNS through `ServerLifecycleHooks`. Installed once on the container, before
// the server is first read.

#include <boost/asio/any_io_executor.hpp>

#include "platform/state/provider_container.hpp"

namespace qv {

void installCoreHooks(ProviderContainer& container, boost::asio::any_io_executor appLoop);

}  // namespace qv
