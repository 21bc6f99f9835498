#pragma once
// The UDP announcement datagram: "L10|<fingerprint>|<port>" or "L10|<fingerprint>|exit".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qv {

inline constexpr std::string_view kAnnouncementVersion = "L10";
inline constexpr std::string_view kExitField = "exit";

struct Announcement {
  std::string fingerprint;
  // The announced TCP port; none for an exit announcement.
  std::optional<std::int64_t> port;
  // The third field as sent, for the invalid-port line.
  std::string portField;
  bool exit = false;
  bool validPort = false;
};

// None for a datagram to ignore: not UTF-8, fewer than three fields, or a first field that
// does not begin with "L".
std::optional<Announcement> parseAnnouncement(std::string_view datagram);

std::string buildAnnouncementPayload(std::string_view fingerprint,
                                     std::optional<std::int64_t> port);

}  // namespace qv
