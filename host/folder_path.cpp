/*
 * Tidies folder paths as text, compares two of them and picks a name to show, without asking the
 * disk. splitWindows or splitPosix separates a path into a prefix and raw pieces; join then drops
 * empty and "." pieces, resolves ".." and puts the text together again. isSameFolderPath compares
 * two such results, while folderDisplayName works on the path as given.
 */
#include "host/folder_path.hpp"

#include <vector>

namespace qv {

namespace {

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

struct SplitPath {
  std::string prefix;   // "C:\", "C:", "\\server\share\", "\", "/" or ""
  bool rooted = false;  // ".." cannot climb above the prefix
  std::vector<std::string> pieces;
};

// Empty pieces are kept, so "a//b" gives "a", "" and "b"; join drops them later.
std::vector<std::string> splitPieces(std::string_view rest, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find(separator, start);
    if (end == std::string_view::npos) end = rest.size();
    pieces.emplace_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

SplitPath splitWindows(std::string text) {
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  SplitPath split;
  std::string_view view(text);
  if (view.size() >= 2 && isAsciiLetter(view[0]) && view[1] == ':') {
    if (view.size() >= 3 && view[2] == '\\') {
      split.prefix = std::string(view.substr(0, 2)) + "\\";
      split.rooted = true;
      view.remove_prefix(3);
    } else {
      // "C:a" is relative to the drive's current folder, so it is not rooted and a leading ".."
      // survives: "C:..\a" stays as it is.
      split.prefix = std::string(view.substr(0, 2));
      view.remove_prefix(2);
    }
  } else if (view.size() >= 2 && view[0] == '\\' && view[1] == '\\') {
    // A network path: the server and share names belong to the root.
    view.remove_prefix(2);
    std::string prefix = "\\\\";
    // For "\\server\share\a" the two passes build "\\server\share" and leave "a" as the only
    // piece. With both names in the prefix, ".." cannot remove them.
    for (int part = 0; part < 2 && !view.empty(); ++part) {
      std::size_t end = view.find('\\');
      if (end == std::string_view::npos) end = view.size();
      prefix += std::string(view.substr(0, end));
      view.remove_prefix(end);
      while (!view.empty() && view.front() == '\\') view.remove_prefix(1);
      if (part == 0) prefix += "\\";
    }
    split.prefix = prefix + "\\";
    split.rooted = true;
  } else if (!view.empty() && view[0] == '\\') {
    split.prefix = "\\";
    split.rooted = true;
    view.remove_prefix(1);
  }
  split.pieces = splitPieces(view, '\\');
  return split;
}

SplitPath splitPosix(std::string_view view) {
  SplitPath split;
  if (!view.empty() && view[0] == '/') {
    split.prefix = "/";
    split.rooted = true;
    view.remove_prefix(1);
  }
  split.pieces = splitPieces(view, '/');
  return split;
}

std::string join(const SplitPath& split, char separator) {
  std::vector<std::string> kept;
  for (const auto& piece : split.pieces) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      // A ".." cancels the kept piece before it, unless that is a ".." too. "a/../../b" becomes
      // "../b", while the rooted "/a/../../b" becomes "/b" because the surplus ".." is dropped.
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!split.rooted) {
        kept.push_back(piece);
      }
      continue;
    }
    kept.push_back(piece);
  }
  std::string result = split.prefix;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) result += separator;
    result += kept[i];
  }
  // A network root keeps no trailing separator of its own ("\\server\share").
  if (kept.empty() && result.size() > 3 && result.rfind("\\\\", 0) == 0 && result.back() == '\\') {
    result.pop_back();
  }
  // A path whose pieces cancel out, such as "a/..", means the current folder.
  if (result.empty()) result = ".";
  return result;
}

}  // namespace

std::string normalizeFolderPath(std::string_view path, PathStyle style) {
  if (style == PathStyle::windows) return join(splitWindows(std::string(path)), '\\');
  return join(splitPosix(path), '/');
}

bool isSameFolderPath(std::string_view a, std::string_view b, PathStyle style) {
  const std::string left = normalizeFolderPath(a, style);
  const std::string right = normalizeFolderPath(b, style);
  if (style == PathStyle::posix) return left == right;
  // Case is ignored for ASCII letters only. "C:\Data" and "c:/data/" are the same folder, since
  // normalising has already settled the separators.
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (asciiLower(left[i]) != asciiLower(right[i])) return false;
  }
  return true;
}

std::string folderDisplayName(std::string_view path, PathStyle style) {
  const bool windows = style == PathStyle::windows;
  auto isSeparator = [&](char c) { return c == '/' || (windows && c == '\\'); };
  std::string_view view = path;
  // Stopping at one character keeps "/" whole, so the root still has a name to show.
  while (view.size() > 1 && isSeparator(view.back())) {
    if (windows && view.size() == 3 && view[1] == ':') break;  // D:\ stays
    view.remove_suffix(1);
  }
  if (view.size() == 1 && isSeparator(view[0])) return std::string(view);
  // Without this, "D:\" would give an empty name, as the cut below would land after its backslash.
  if (windows && view.size() <= 3 && view.size() >= 2 && view[1] == ':') return std::string(view);
  std::size_t cut = view.size();
  while (cut > 0 && !isSeparator(view[cut - 1])) --cut;
  // "/srv/media/" has lost its last slash by now, so the cut is at 5 and the answer is "media".
  // With no separator the cut reaches 0 and the whole text is returned.
  return std::string(view.substr(cut));
}

}  // namespace qv
