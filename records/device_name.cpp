/*
 * Replaces an empty computer name with the default one.
 */
#include "records/device_name.hpp"

namespace qv {

std::string deviceNameOrDefault(std::string computerName) {
  return computerName.empty() ? std::string(kDefaultDeviceName) : std::move(computerName);
}

}  // namespace qv
