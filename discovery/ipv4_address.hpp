#pragma once
// IPv4 addresses as numbers, the private-range tests and the configured scan range.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// A configured range larger than this is refused: a whole /16.
inline constexpr std::uint64_t kMaxScanRangeAddresses = 65536;

// "a.b.c.d" with four decimal parts of 0 to 255 (surrounding blanks allowed), as a·2^24 +
// b·2^16 + c·2^8 + d; none for anything else.
std::optional<std::uint32_t> ipv4Number(std::string_view text);
std::string ipv4Text(std::uint32_t number);

// 192.168.0.0/16, 10.0.0.0/8 or 172.16.0.0/12.
bool isPrivateIPv4(std::string_view text);

// Whether an address that came from outside (a datagram's sender, a multicast DNS record) may
// be probed: a private unicast host address, never .0 or .255 of its /24.
bool isProbeableAddress(std::string_view text);

struct ScanRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // inclusive
  std::uint64_t size() const { return std::uint64_t{end} - start + 1; }
  bool operator==(const ScanRange&) const = default;
};

// "a.b.c.d-N" (N the last byte, taken modulo 256) or "a.b.c.d-e.f.g.h". Reversed ranges,
// malformed parts and ranges of more than kMaxScanRangeAddresses addresses give none.
std::optional<ScanRange> parseScanRange(std::string_view text);

// Probes in flight per network when `networks` /24 networks are scanned at once.
int subnetScanConcurrency(std::size_t networks);

}  // namespace qv
