// Arbitrary bytes as a preference file. Decoding may only fail with PreferenceFormatError;
// whatever decodes must encode without failing and decode back to the same values.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/prefs/preference_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qv::PreferenceMap decoded;
  try {
    decoded = qv::decodePreferenceFile(text);
  } catch (const qv::PreferenceFormatError&) {
    return 0;
  }
  const std::string encoded = qv::encodePreferenceFile(decoded);
  const qv::PreferenceMap again = qv::decodePreferenceFile(encoded);
  if (again != decoded) {
    std::fprintf(stderr, "round trip changed the values\n");
    std::abort();
  }
  if (qv::encodePreferenceFile(again) != encoded) {
    std::fprintf(stderr, "encoding is not stable\n");
    std::abort();
  }
  return 0;
}
