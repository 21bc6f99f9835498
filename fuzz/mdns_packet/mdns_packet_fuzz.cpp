// Any bytes given to the decoder either fail with DnsDecodeError or give a message that
// encodes again and decodes to the same records; the cache takes whatever decodes.

#include <cstddef>
#include <cstdint>

#include "platform/mdns/dns_message.hpp"
#include "platform/mdns/record_cache.hpp"

namespace {

using namespace qv::mdns;

// Order counts: records are compared index by index, so a section that comes back with the same
// records in another order fails. TTL and the cache-flush flag are checked next to sameRecord.
bool sameSection(const std::vector<DnsRecord>& a, const std::vector<DnsRecord>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a[i].sameRecord(b[i]) || a[i].ttl != b[i].ttl || a[i].cacheFlush != b[i].cacheFlush) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  DnsMessage message;
  try {
    message = decodeMessage(std::span<const uint8_t>(data, size));
  } catch (const DnsDecodeError&) {
    return 0;
  }
  // Outside the try on purpose: a DnsDecodeError thrown here means the encoder wrote something the
  // decoder refuses, and it ends the run as a failure.
  const DnsMessage again = decodeMessage(encodeMessage(message));
  // Questions are compared by number only, the three record sections in full.
  if (again.questions.size() != message.questions.size() ||
      !sameSection(again.answers, message.answers) ||
      !sameSection(again.authorities, message.authorities) ||
      !sameSection(again.additionals, message.additionals)) {
    __builtin_trap();
  }
  RecordCache cache(64, 1);
  // A fixed instant instead of the real clock, so the same input takes the same path on each run.
  const auto now = Clock::time_point{} + std::chrono::hours(1);
  for (const auto* section : {&message.answers, &message.additionals}) {
    for (const auto& r : *section) {
      cache.insert(r, now);
      if (const auto* txt = std::get_if<TxtRecordData>(&r.data)) parseTxtStrings(txt->strings);
      cache.find(r.name, r.type, now);
    }
  }
  cache.dueRefreshes(now + std::chrono::hours(2));
  cache.expire(now + std::chrono::hours(24 * 365));
  return 0;
}
