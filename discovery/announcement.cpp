/*
 * Converts between announcement datagrams and their fields. Parsing separates datagrams to ignore
 * from those with an unusable port, which still come back with the raw field and validPort false.
 */
#include "discovery/announcement.hpp"

#include <charconv>
#include <string>

#include "platform/text/utf8.hpp"

namespace qv {
namespace {

constexpr std::int64_t kMaxPort = 65535;
constexpr const char* kInvalidEncodingText = "Invalid UTF-8 in announcement datagram";

}  // namespace

std::optional<Announcement> parseAnnouncement(std::string_view datagram) {
  if (!isValidUtf8(datagram)) throw AnnouncementEncodingError(kInvalidEncodingText);
  std::string_view fields[3];
  std::size_t count = 0;
  std::string_view rest = datagram;
  while (count < 3) {
    const auto at = rest.find('|');
    // Stops at three fields: "L10|ab|80|x" gives "80" as the third, and the rest is ignored.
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
  // The whole field must be a number in range: "80x" stops early, "+80" does not parse and "70000"
  // is too large.
  if (!text.empty() && error == std::errc() && end == text.data() + text.size() && port >= 1 &&
      port <= kMaxPort) {
    announcement.port = port;
    announcement.validPort = true;
  }
  return announcement;
}

// The fingerprint is written unescaped, so it must not contain the separator.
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
