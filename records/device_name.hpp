#pragma once
// The computer's name, the default name of this device. Blocking: run it on the pool.

#include <string>

namespace qv {

inline constexpr const char* kDefaultDeviceName = "My Device";

// The computer name, or "My Device" when it is empty; failures of the system call raise
// std::system_error.
std::string getDeviceName();

// `computerName`, or "My Device" when it is empty.
std::string deviceNameOrDefault(std::string computerName);

}  // namespace qv
