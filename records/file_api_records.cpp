/*
 * Reduces a file extension to a short lower-case ASCII form, or to empty text when it does not
 * qualify.
 */
#include "records/file_api_records.hpp"

namespace qv {
namespace {

constexpr std::size_t kMaxExtensionLength = 4;

bool isAsciiBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string normalizeFileExtension(std::string_view extension) {
  while (!extension.empty() && isAsciiBlank(extension.front())) extension.remove_prefix(1);
  while (!extension.empty() && isAsciiBlank(extension.back())) extension.remove_suffix(1);
  // Length is counted after trimming: " JPG " has three characters left and becomes "jpg", while
  // "xhtml" has five and is dropped.
  if (extension.empty() || extension.size() > kMaxExtensionLength) return {};
  std::string out;
  for (char c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return {};
    out += c;
  }
  return out;
}

}  // namespace qv
