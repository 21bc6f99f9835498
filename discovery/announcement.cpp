#include "discovery/announcement.hpp"

#include <charconv>
#include <string>

namespace qv {
namespace {

constexpr std::int64_t kMaxPort = 65535;
constexpr const char* kInvalidEncodingText = "Invalid UTF-8 in announcement datagram";

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const bool overlong = (length == 2 && code < 0x80) || (length == 3 && code < 0x800) ||
                          (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace

std::optional<Announcement> parseAnnouncement(std::string_view datagram) {
  if (!validUtf8(datagram)) throw AnnouncementEncodingError(kInvalidEncodingText);
  std::string_view fields[3];
  std::size_t count = 0;
  std::string_view rest = datagram;
  while (count < 3) {
    const auto at = rest.find('|');
    fields[count++] = rest.substr(0, at);
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
  }
  if (count < 3 || fields[0].empty() || fields[0].front() != 'L') return std::nullopt;
  Announcement announcement;
  announcement.fingerprint = std::string(fields[1]);
  announcement.portField = std::string(fields[2]);
  if (fields[2] == kExitField) {
    announcement.exit = true;
    return announcement;
  }
  std::int64_t port = 0;
  const auto text = fields[2];
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (!text.empty() && error == std::errc() && end == text.data() + text.size() && port >= 1 &&
      port <= kMaxPort) {
    announcement.port = port;
    announcement.validPort = true;
  }
  return announcement;
}

std::string buildAnnouncementPayload(std::string_view fingerprint,
                                     std::optional<std::int64_t> port) {
  std::string payload(kAnnouncementVersion);
  payload += '|';
  payload += fingerprint;
  payload += '|';
  payload += port ? std::to_string(*port) : std::string(kExitField);
  return payload;
}

}  // namespace qv
