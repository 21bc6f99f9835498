/*
 * Turns a generated UUID into a pairing identifier: its 36 characters lose the four dashes and
 * become lower case.
 */
#include "host/host_services.hpp"

#include <algorithm>
#include <cctype>

namespace qv {

std::string newPairingIdentifier(ProviderContainer& c) {
  std::string id = c.read(hostServicesProvider).generateId();
  std::erase(id, '-');
  std::transform(id.begin(), id.end(), id.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return id;
}

}  // namespace qv
