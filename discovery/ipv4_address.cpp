/*
 * Parses and classifies IPv4 addresses and scan ranges, and sets how many probes each subnet scan
 * may run. Addresses become 32-bit numbers with the first octet highest, so comparing numbers
 * compares addresses. Malformed text gives an empty result or false rather than an exception.
 */
#include "discovery/ipv4_address.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace qv {
namespace {

constexpr int kMaxSubnetConcurrency = 85;
constexpr int kSubnetProbeBudget = 256;
constexpr std::uint32_t kMaxOctet = 255;

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Keeps empty parts, so "10..0.1" gives four parts and fails later on the empty one.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Accepts digits only, to the end of the text: signs, inner blanks and values beyond 32 bits give
// none. Leading zeros stay decimal, so "010" is 10.
std::optional<std::uint32_t> decimal(std::string_view text) {
  std::uint32_t value = 0;
  if (text.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint32_t> ipv4Number(std::string_view text) {
  const auto parts = split(trim(text), '.');
  if (parts.size() != 4) return std::nullopt;
  std::uint32_t number = 0;
  for (const auto part : parts) {
    const auto octet = decimal(part);
    if (!octet || *octet > kMaxOctet) return std::nullopt;
    number = (number << 8) | *octet;
  }
  return number;
}

std::string ipv4Text(std::uint32_t number) {
  return std::to_string(number >> 24) + "." + std::to_string((number >> 16) & 0xFF) + "." +
         std::to_string((number >> 8) & 0xFF) + "." + std::to_string(number & 0xFF);
}

bool isPrivateIPv4(std::string_view text) {
  const auto number = ipv4Number(text);
  if (!number) return false;
  const std::uint32_t first = *number >> 24;
  const std::uint32_t second = (*number >> 16) & 0xFF;
  return first == 10 || (first == 192 && second == 168) ||
         (first == 172 && second >= 16 && second <= 31);
}

bool isProbeableAddress(std::string_view text) {
  if (!isPrivateIPv4(text)) return false;
  // The check above has already parsed this text, so the number is present. Last octets 0 and 255
  // are excluded whatever the network's real mask.
  const std::uint32_t last = *ipv4Number(text) & 0xFF;
  return last != 0 && last != kMaxOctet;
}

std::optional<ScanRange> parseScanRange(std::string_view text) {
  const auto halves = split(text, '-');
  if (halves.size() != 2) return std::nullopt;
  const auto start = ipv4Number(halves[0]);
  if (!start) return std::nullopt;
  std::uint32_t end = 0;
  const auto second = trim(halves[1]);
  if (second.find('.') == std::string_view::npos) {
    const auto last = decimal(second);
    if (!last) return std::nullopt;
    end = (*start & 0xFFFFFF00u) | (*last & 0xFFu);
  } else {
    const auto full = ipv4Number(second);
    if (!full) return std::nullopt;
    end = *full;
  }
  if (end < *start) return std::nullopt;
  ScanRange range{*start, end};
  if (range.size() > kMaxScanRangeAddresses) return std::nullopt;
  return range;
}

int subnetScanConcurrency(std::size_t networks) {
  // Handled first because the division below needs a nonzero count.
  if (networks == 0) return kMaxSubnetConcurrency;
  // Splits the budget across networks: one gets 256, capped to 85, four get 64 each, and 300 would
  // get 0, raised to 1.
  const auto share = static_cast<int>(kSubnetProbeBudget / networks);
  return std::min(kMaxSubnetConcurrency, std::max(1, share));
}

}  // namespace qv
