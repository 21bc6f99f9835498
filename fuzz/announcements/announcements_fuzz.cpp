// Arbitrary bytes as a UDP announcement and as a configured scan range. An accepted
// announcement must rebuild to a datagram that parses the same; an accepted range must be
// ordered, within its bound, and its ends must print as addresses that read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "discovery/announcement.hpp"
#include "discovery/ipv4_address.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::optional<qv::Announcement> parsed;
  try {
    parsed = qv::parseAnnouncement(input);
  } catch (const qv::AnnouncementEncodingError&) {
    // Not UTF-8: the listener logs it and goes on.
  }
  if (parsed) {
    if (parsed->validPort && (!parsed->port || *parsed->port < 1 || *parsed->port > 65535)) {
      std::abort();
    }
    if ((parsed->exit || parsed->validPort) && parsed->fingerprint.find('|') == std::string::npos) {
      const auto again = qv::parseAnnouncement(qv::buildAnnouncementPayload(
          parsed->fingerprint, parsed->exit ? std::nullopt : parsed->port));
      if (!again || again->fingerprint != parsed->fingerprint || again->exit != parsed->exit ||
          again->port != parsed->port) {
        std::abort();
      }
    }
  }

  if (const auto range = qv::parseScanRange(input)) {
    if (range->end < range->start || range->size() > qv::kMaxScanRangeAddresses) std::abort();
    for (const auto end : {range->start, range->end}) {
      if (qv::ipv4Number(qv::ipv4Text(end)) != end) std::abort();
    }
  }
  (void)qv::isProbeableAddress(input);
  return 0;
}
