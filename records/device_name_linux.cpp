/*
 * Reads the host name from the system, with the default for an empty one.
 */
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "records/device_name.hpp"

namespace qv {

namespace {

constexpr std::size_t kHostNameBufferLength = HOST_NAME_MAX + 1;

}  // namespace

std::string getDeviceName() {
  char buffer[kHostNameBufferLength] = {};
  // The last byte is withheld from the call and stays zero, ending the text.
  if (::gethostname(buffer, sizeof(buffer) - 1) != 0) {
    throw std::system_error(errno, std::generic_category(), "gethostname");
  }
  return deviceNameOrDefault(buffer);
}

}  // namespace qv
