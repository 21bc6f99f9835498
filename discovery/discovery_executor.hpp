#pragma once
// The executor of the app loop, on which every discovery operation runs.

#include <boost/asio/any_io_executor.hpp>

#include "platform/state/provider_container.hpp"

namespace qv {

struct DiscoveryExecutor {
  boost::asio::any_io_executor executor;
};

inline const Provider<DiscoveryExecutor> discoveryExecutorProvider{
    "discoveryExecutorProvider",
    Provider<DiscoveryExecutor>::mustOverride("The discovery executor is not initialized")};

}  // namespace qv
