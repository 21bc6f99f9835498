// Arbitrary query texts: the query parser, then the "path" and "rootId" it yields through
// the location limits, the wire path rules and the new-name rules, and the folder path and
// content-disposition rules on the same text. Accepted paths must be plain names under the
// root; refusals must be FileOperationException with the expected code.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/content_disposition.hpp"
#include "host/file_operation_error.hpp"
#include "host/file_path_rules.hpp"
#include "host/folder_path.hpp"
#include "platform/http/query.hpp"

namespace {

constexpr std::size_t kMaxPathLength = 4096;
constexpr std::size_t kMaxRootIdLength = 128;

void require(bool condition) {
  if (!condition) std::abort();
}

void checkRelativePath(const std::string& path, qv::PathStyle style) {
  const bool windows = style == qv::PathStyle::windows;
  for (const bool allowEmpty : {true, false}) {
    std::string accepted;
    try {
      accepted = qv::normalizeRelativePath(path, allowEmpty, style);
    } catch (const qv::FileOperationException& error) {
      require(error.code() == qv::filecode::kEntryUnavailable);
      continue;
    }
    require(accepted == path);
    require(!accepted.empty() || allowEmpty);
    require(accepted.find('\0') == std::string::npos);
    if (windows) {
      require(accepted.find('\\') == std::string::npos);
      require(accepted.find(':') == std::string::npos);
    }
    if (accepted.empty()) continue;
    require(accepted.front() != '/' && accepted.back() != '/');
    for (const auto& piece : qv::relativePathPieces(accepted)) {
      require(!piece.empty() && piece != "." && piece != "..");
      require(!qv::isReservedTempName(piece));
    }
    // Resolved lexically under a root by the same rules, an accepted path never leaves it.
    const std::string root = windows ? "C:\\root\\" : "/root/";
    const std::string joined = qv::normalizeFolderPath(root + accepted, style);
    require(joined.rfind(root, 0) == 0);
  }
}

void checkFileName(const std::string& name, qv::PathStyle style) {
  try {
    qv::validateFileName(name, style);
  } catch (const qv::FileOperationException& error) {
    require(error.code() == qv::filecode::kInvalidName);
    return;
  }
  require(!name.empty() && name != "." && name != "..");
  require(name.find_first_of(std::string_view("<>\"/|?*\0", 8)) == std::string::npos);
  if (style == qv::PathStyle::windows) require(name.find_first_of(":\\") == std::string::npos);
  require(name.back() != ' ' && name.back() != '.');
  // A valid name is a valid one-piece path.
  require(qv::normalizeRelativePath(name, false, style) == name);
}

bool isRooted(const std::string& path, qv::PathStyle style) {
  if (style == qv::PathStyle::posix) return path.starts_with("/");
  return path.starts_with("\\") || (path.size() >= 3 && path[1] == ':' && path[2] == '\\');
}

// Shared folders are absolute paths: their normal form is stable and names the same place.
void checkFolderPath(const std::string& text) {
  for (const auto style : {qv::PathStyle::windows, qv::PathStyle::posix}) {
    const std::string once = qv::normalizeFolderPath(text, style);
    if (!isRooted(once, style)) continue;
    require(qv::normalizeFolderPath(once, style) == once);
    require(qv::isSameFolderPath(text, once, style));
    (void)qv::folderDisplayName(once, style);
  }
}

void checkDisposition(const std::string& name) {
  const std::string value = qv::contentDisposition(name);
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    require(byte >= 0x20 && byte < 0x7F);  // nothing that could split or end a header
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const qv::http::QueryParams query = qv::http::QueryParams::parse(raw);
  const auto path = query.get("path");
  const auto rootId = query.get("rootId");
  if (rootId) require(rootId->size() <= raw.size());
  const std::string text = path.value_or(std::string(raw));
  for (const auto style : {qv::PathStyle::windows, qv::PathStyle::posix}) {
    if (text.size() <= kMaxPathLength) checkRelativePath(text, style);
    checkFileName(text, style);
    if (rootId && rootId->size() <= kMaxRootIdLength) checkRelativePath(*rootId, style);
  }
  checkFolderPath(text);
  checkDisposition(text);
  return 0;
}
