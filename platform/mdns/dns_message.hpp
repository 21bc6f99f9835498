#pragma once
// DNS messages as multicast DNS uses them: questions and resource records of the types
// DNS-SD needs (PTR, SRV, TXT, A). Records of other types are kept as opaque bytes so
// that a message holding them still decodes. The decoder treats every byte as hostile:
// it never reads outside the buffer and fails with `DnsDecodeError` on anything malformed.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qv::mdns {

constexpr std::size_t kMaxLabelBytes = 63;
// Wire length of a name: its labels with their length bytes plus the final zero byte.
constexpr std::size_t kMaxNameWireBytes = 255;
constexpr std::size_t kMaxTxtStringBytes = 255;

class DnsDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised for a value that cannot be put on the wire (label or TXT entry too long).
class DnsEncodeError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

enum class RecordType : uint16_t { A = 1, PTR = 12, TXT = 16, AAAA = 28, SRV = 33, ANY = 255 };
constexpr uint16_t kClassIn = 1;

// A domain name as its labels; a label may hold any byte, dots included (instance names).
struct DnsName {
  std::vector<std::string> labels;

  DnsName() = default;
  explicit DnsName(std::vector<std::string> l) : labels(std::move(l)) {}
  // Splits a dotted name without escapes ("_http._tcp.local").
  static DnsName fromDotted(std::string_view dotted);
  DnsName prefixed(std::string label) const;

  // Dotted text for logs; dots inside labels are not escaped.
  std::string toString() const;
  // Lower-cased (ASCII) dotted key: DNS compares names without regard to ASCII case.
  std::string key() const;
  bool operator==(const DnsName& other) const { return key() == other.key(); }
};

struct DnsQuestion {
  DnsName name;
  uint16_t type = 0;
  bool unicastResponse = false;  // the QU bit
  uint16_t qclass = kClassIn;
};

struct ARecordData {
  std::array<uint8_t, 4> address{};
  bool operator==(const ARecordData&) const = default;
};
struct PtrRecordData {
  DnsName target;
  bool operator==(const PtrRecordData&) const = default;
};
struct SrvRecordData {
  uint16_t priority = 0;
  uint16_t weight = 0;
  uint16_t port = 0;
  DnsName target;
  bool operator==(const SrvRecordData&) const = default;
};
// The character-strings of a TXT record, raw and in order.
struct TxtRecordData {
  std::vector<std::string> strings;
  bool operator==(const TxtRecordData&) const = default;
};
struct RawRecordData {
  std::vector<uint8_t> bytes;
  bool operator==(const RawRecordData&) const = default;
};

using RecordData =
    std::variant<ARecordData, PtrRecordData, SrvRecordData, TxtRecordData, RawRecordData>;

struct DnsRecord {
  DnsName name;
  uint16_t type = 0;
  uint16_t rclass = kClassIn;
  bool cacheFlush = false;
  uint32_t ttl = 0;
  RecordData data;

  // The record data in canonical wire form (names uncompressed, lower case): used to
  // compare records and to order them in probe tie-breaks.
  std::vector<uint8_t> canonicalData() const;
  // Same name, type, class and data (TTL and cache-flush bit aside).
  bool sameRecord(const DnsRecord& other) const;
};

struct DnsMessage {
  uint16_t id = 0;
  uint16_t flags = 0;
  std::vector<DnsQuestion> questions;
  std::vector<DnsRecord> answers;
  std::vector<DnsRecord> authorities;
  std::vector<DnsRecord> additionals;

  static constexpr uint16_t kFlagResponse = 0x8000;
  static constexpr uint16_t kFlagAuthoritative = 0x0400;
  static constexpr uint16_t kFlagTruncated = 0x0200;
  bool isResponse() const { return (flags & kFlagResponse) != 0; }
};

std::vector<uint8_t> encodeMessage(const DnsMessage& message);
DnsMessage decodeMessage(std::span<const uint8_t> bytes);

// Record helpers.
DnsRecord makePtr(DnsName name, DnsName target, uint32_t ttl);
DnsRecord makeSrv(DnsName name, DnsName target, uint16_t port, uint32_t ttl);
DnsRecord makeTxt(DnsName name, std::vector<std::string> strings, uint32_t ttl);
DnsRecord makeA(DnsName name, std::array<uint8_t, 4> address, uint32_t ttl);

// TXT entries "key=value" in the given order; an entry longer than 255 bytes raises
// `DnsEncodeError`. No entries give the single empty string DNS-SD asks for.
using TxtEntries = std::vector<std::pair<std::string, std::string>>;
std::vector<std::string> encodeTxtEntries(const TxtEntries& entries);
// Keys lower-cased; the first occurrence of a key wins; a string without "=" is a key
// with an empty value; strings with an empty key are skipped.
std::map<std::string, std::string> parseTxtStrings(const std::vector<std::string>& strings);

// Cuts `text` to at most `maxBytes` bytes without splitting a UTF-8 sequence.
std::string truncateUtf8(std::string_view text, std::size_t maxBytes);

}  // namespace qv::mdns
