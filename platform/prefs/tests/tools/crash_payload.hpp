#pragma once
// The value the crash writer stores with counter n; its size changes with n so that a torn
// file would show.
#include <cstdint>
#include <string>

namespace qv::testing {

inline constexpr std::size_t kMinPayloadBytes = 1000;
inline constexpr std::size_t kPayloadSpreadBytes = 50000;

inline std::string crashWriterPayload(std::int64_t n) {
  const std::size_t size =
      kMinPayloadBytes + static_cast<std::size_t>(n * 7919) % kPayloadSpreadBytes;
  return std::string(size, static_cast<char>('a' + n % 26));
}

}  // namespace qv::testing
