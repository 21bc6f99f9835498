/*
 * Checks and builds the names that make up a DNS-SD service: its type, its instance label and its
 * host label. A type is split into labels first and judged label by label, and malformed input
 * ends in MdnsError(badArgument). Instance names are cut to one label, and a renamed one is cut
 * again so that its suffix fits.
 */
#include "platform/mdns/service_names.hpp"

#include <charconv>
#include <random>

#include "platform/mdns/mdns_types.hpp"

namespace qv::mdns {

namespace {

// Counted without the leading underscore, so the check below allows 16 bytes for the label.
constexpr std::size_t kMaxServiceNameBytes = 15;
constexpr int kHostLabelHexDigits = 12;
constexpr std::string_view kHostLabelPrefix = "quorvane-";

}  // namespace

DnsName serviceTypeName(std::string_view serviceType) {
  DnsName name = DnsName::fromDotted(serviceType);
  if (name.labels.size() == 3 && name.labels[2] == "local") name.labels.pop_back();
  // The size test comes first because the label lookups after it need two labels.
  const bool ok = name.labels.size() == 2 && name.labels[0].size() >= 2 &&
                  name.labels[0].size() <= kMaxServiceNameBytes + 1 && name.labels[0][0] == '_' &&
                  (name.labels[1] == "_tcp" || name.labels[1] == "_udp");
  if (!ok) {
    throw MdnsError(MdnsErrorCode::badArgument,
                    "Malformed service type \"" + std::string(serviceType) + "\"");
  }
  name.labels.emplace_back("local");
  return name;
}

std::string serviceTypeText(const DnsName& typeName) {
  DnsName copy = typeName;
  if (!copy.labels.empty()) copy.labels.pop_back();
  return copy.toString();
}

std::string instanceLabel(std::string_view name) {
  std::string label = truncateUtf8(name, kMaxLabelBytes);
  if (label.empty()) throw MdnsError(MdnsErrorCode::badArgument, "Empty service instance name");
  return label;
}

std::string nextInstanceName(std::string_view name) {
  std::string_view base = name;
  unsigned number = 2;
  // An existing " (N)" suffix is counted up rather than stacked.
  if (base.size() >= 4 && base.back() == ')') {
    const std::size_t open = base.rfind(" (");
    if (open != std::string_view::npos && open + 2 < base.size() - 1) {
      const std::string_view digits = base.substr(open + 2, base.size() - open - 3);
      unsigned value = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      // A leading zero, a stray character or a number too large for unsigned leaves the name
      // whole, so "Desk (0)" becomes "Desk (0) (2)".
      if (ec == std::errc() && end == digits.data() + digits.size() && digits[0] != '0') {
        base = base.substr(0, open);
        number = value + 1;
      }
    }
  }
  const std::string suffix = " (" + std::to_string(number) + ")";
  // The suffix is paid for first: 63 bytes of 'a' keep 59 and gain " (2)".
  return truncateUtf8(base, kMaxLabelBytes - suffix.size()) + suffix;
}

std::string randomHostLabel() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string label(kHostLabelPrefix);
  const uint64_t bits = rng();
  // Uses the low 48 bits, lowest digit first.
  for (int i = 0; i < kHostLabelHexDigits; ++i) label.push_back(kHex[(bits >> (4 * i)) & 0xF]);
  return label;
}

}  // namespace qv::mdns
