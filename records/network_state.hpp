#pragma once
// The network notifier's state: this computer's private IPv4 addresses.

#include <string>
#include <vector>

#include "records/record_codec.hpp"

namespace qv {

struct NetworkState {
  std::vector<std::string> localIps;  // in preference order
  bool initialized = false;           // false until the first computation finished
};
QV_RECORD(NetworkState, localIps, initialized)

}  // namespace qv
