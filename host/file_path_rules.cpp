/*
 * Checks relative paths and new names as plain text, splits and joins them, and turns an entry's
 * status into its FileEntryDto. The two checks report by throwing: normalizeRelativePath with
 * kEntryUnavailable, validateFileName with kInvalidName, and both refuse the reserved temporary
 * names. relativePathPieces checks nothing itself, so a path has to pass normalizeRelativePath
 * before it is split. describeEntry ties the helpers together: it checks the parent, joins the
 * name to it and finds a file's MIME type through its extension.
 */
#include "host/file_path_rules.hpp"

#include <array>
#include <chrono>
#include <random>

#include "host/file_operation_error.hpp"

namespace qv {

namespace {

// validateFileName compares these with an upper-cased stem, so an entry written in small letters
// would never match.
constexpr std::array kReservedDeviceNames{
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

struct MimeRow {
  std::string_view extension;
  std::string_view type;
};
// Extensions stand here in lower case and without the point, because mimeTypeForExtension lowers
// its argument before comparing. The first matching row wins.
constexpr std::array kMimeTable{
    MimeRow{"7z", "application/x-7z-compressed"},
    MimeRow{"aac", "audio/aac"},
    MimeRow{"avi", "video/x-msvideo"},
    MimeRow{"bmp", "image/bmp"},
    MimeRow{"css", "text/css"},
    MimeRow{"csv", "text/csv"},
    MimeRow{"doc", "application/msword"},
    MimeRow{"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    MimeRow{"epub", "application/epub+zip"},
    MimeRow{"flac", "audio/flac"},
    MimeRow{"gif", "image/gif"},
    MimeRow{"gz", "application/gzip"},
    MimeRow{"heic", "image/heic"},
    MimeRow{"htm", "text/html"},
    MimeRow{"html", "text/html"},
    MimeRow{"ico", "image/vnd.microsoft.icon"},
    MimeRow{"jpeg", "image/jpeg"},
    MimeRow{"jpg", "image/jpeg"},
    MimeRow{"js", "text/javascript"},
    MimeRow{"json", "application/json"},
    MimeRow{"m4a", "audio/mp4"},
    MimeRow{"md", "text/markdown"},
    MimeRow{"mkv", "video/x-matroska"},
    MimeRow{"mov", "video/quicktime"},
    MimeRow{"mp3", "audio/mpeg"},
    MimeRow{"mp4", "video/mp4"},
    MimeRow{"mpeg", "video/mpeg"},
    MimeRow{"odt", "application/vnd.oasis.opendocument.text"},
    MimeRow{"ogg", "audio/ogg"},
    MimeRow{"pdf", "application/pdf"},
    MimeRow{"png", "image/png"},
    MimeRow{"ppt", "application/vnd.ms-powerpoint"},
    MimeRow{"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    MimeRow{"rar", "application/vnd.rar"},
    MimeRow{"rtf", "application/rtf"},
    MimeRow{"svg", "image/svg+xml"},
    MimeRow{"tar", "application/x-tar"},
    MimeRow{"tif", "image/tiff"},
    MimeRow{"tiff", "image/tiff"},
    MimeRow{"txt", "text/plain"},
    MimeRow{"wav", "audio/wav"},
    MimeRow{"webm", "video/webm"},
    MimeRow{"webp", "image/webp"},
    MimeRow{"xls", "application/vnd.ms-excel"},
    MimeRow{"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    MimeRow{"xml", "application/xml"},
    MimeRow{"zip", "application/zip"},
};

[[noreturn]] void fail(std::string_view code) {
  throw FileOperationException(code);
}

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Changes A to Z only, whatever the locale, so the bytes of a multi-byte UTF-8 character stay as
// they are.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

// kRenameTransitPrefix begins with kReplaceBackupPrefix, so transit names are caught here without
// a test of their own. Changing either prefix must keep that true.
bool isReservedTempName(std::string_view name) {
  return name.starts_with(kUploadTempPrefix) || name.starts_with(kReplaceBackupPrefix);
}

std::string normalizeRelativePath(std::string_view path, bool allowEmpty, PathStyle style) {
  if (path.empty()) {
    // The empty path stands for the root of the share; callers that need an entry inside it pass
    // allowEmpty as false.
    if (!allowEmpty) fail(filecode::kEntryUnavailable);
    return {};
  }
  const bool windows = style == PathStyle::windows;
  // A string_view can hold a zero byte, but a system call taking a C string would stop there and
  // use a shorter path than the one checked.
  if (path.find('\0') != std::string_view::npos) fail(filecode::kEntryUnavailable);
  if (windows && path.find('\\') != std::string_view::npos) fail(filecode::kEntryUnavailable);
  if (path.front() == '/') fail(filecode::kEntryUnavailable);
  if (windows && path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':') {
    fail(filecode::kEntryUnavailable);
  }
  std::size_t start = 0;
  // The "<=" lets the loop see the empty piece after a trailing slash. For "a/" the second pass
  // starts at 2, the size, finds an empty piece and refuses the path; for "a" the start moves to
  // 2, past the size of 1, and the loop ends.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view piece = path.substr(start, end - start);
    if (piece.empty() || piece == "." || piece == ".." ||
        (windows && piece.find(':') != std::string_view::npos) || isReservedTempName(piece)) {
      fail(filecode::kEntryUnavailable);
    }
    start = end + 1;
  }
  return std::string(path);
}

void validateFileName(std::string_view name, PathStyle style) {
  if (name.empty() || name == "." || name == ".." || isReservedTempName(name)) {
    fail(filecode::kInvalidName);
  }
  const bool windows = style == PathStyle::windows;
  if (windows && name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':') {
    fail(filecode::kInvalidName);
  }
  // Windows drops trailing spaces and full stops, so "a." would end up as "a" there. back() needs
  // the emptiness test above.
  if (name.back() == ' ' || name.back() == '.') fail(filecode::kInvalidName);
  // "/" everywhere, and with it every absolute form; ":" and "\\" on Windows.
  const std::string_view refused = windows ? "<>:\"/\\|?*" : "<>\"/|?*";
  for (const char c : name) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and names with
    // non-ASCII letters would be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || refused.find(c) != std::string_view::npos) {
      fail(filecode::kInvalidName);
    }
  }
  // The stem ends at the first full stop, as a device name stays reserved with an extension:
  // "con.tar.gz" gives "CON" and is refused, "console.txt" gives "CONSOLE" and passes.
  const std::string stem = asciiUpper(name.substr(0, name.find('.')));
  for (const char* reserved : kReservedDeviceNames) {
    if (stem == reserved) fail(filecode::kInvalidName);
  }
}

std::string uniqueTempSuffix() {
  // One generator per thread, so concurrent calls need no lock.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // Dropping one bit keeps the number below 2^63, within a signed 64-bit integer.
  const std::uint64_t random = generator() >> 1;
  return std::to_string(micros) + "-" + std::to_string(random);
}

std::vector<std::string> relativePathPieces(std::string_view relative) {
  std::vector<std::string> pieces;
  // Without this return the loop would answer one empty piece for the root instead of none.
  if (relative.empty()) return pieces;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    pieces.emplace_back(relative.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::string joinRelativePath(std::string_view parent, std::string_view name) {
  // A slash in front of the name would make the result fail normalizeRelativePath.
  if (parent.empty()) return std::string(name);
  std::string joined(parent);
  joined += '/';
  joined += name;
  return joined;
}

std::optional<std::string> mimeTypeForExtension(std::string_view extension) {
  const std::string lower = asciiLower(extension);
  for (const auto& row : kMimeTable) {
    if (row.extension == lower) return std::string(row.type);
  }
  return std::nullopt;
}

std::string fileNameExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  // A dot at position 0 marks a hidden name, not an extension. For "a." the substr below starts at
  // the end and gives an empty string, the same answer as no extension.
  if (dot == std::string_view::npos || dot == 0) return {};
  return asciiLower(name.substr(dot + 1));
}

FileEntryDto describeEntry(const std::string& rootId, std::string_view parentRelative,
                           const std::string& name, const EntryStatus& status) {
  // Links, missing entries and other kinds have no description, so they end in an exception.
  if (status.kind != EntryKind::file && status.kind != EntryKind::folder) {
    fail(filecode::kEntryUnavailable);
  }
  // Only the parent is checked here; the name is joined as given, so it must be a single entry
  // name.
  std::string relative = joinRelativePath(normalizeRelativePath(parentRelative, true), name);
  if (status.kind == EntryKind::folder) {
    return FileEntryDto(rootId, std::move(relative), name, FileEntryKind::directory, "",
                        std::nullopt, status.modifiedMs, std::nullopt);
  }
  const std::string extension = fileNameExtension(name);
  return FileEntryDto(rootId, std::move(relative), name, FileEntryKind::file, extension,
                      status.sizeBytes, status.modifiedMs, mimeTypeForExtension(extension));
}

}  // namespace qv
