#pragma once
// The UDP announcement datagram: "L10|<fingerprint>|<port>" or "L10|<fingerprint>|exit".

#include <cstdint>
#include <optional>
#include <stdexcept>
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

// A datagram that is not UTF-8; its text says where the bytes went wrong.
class AnnouncementEncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// None for a datagram to ignore: fewer than three fields, or a first field that does not
// begin with "L". AnnouncementEncodingError when it is not UTF-8.
std::optional<Announcement> parseAnnouncement(std::string_view datagram);

std::string buildAnnouncementPayload(std::string_view fingerprint,
                                     std::optional<std::int64_t> port);

}  // namespace qv
