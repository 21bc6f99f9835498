/*
 * Turns a remote name into a local one and finds a free path for it. findUniqueLocalPath cleans
 * the name first and then probes numbered candidates on disk; uniqueLocalPath runs that search on
 * the pool. The search creates nothing: making the file is left to the caller.
 */
#include "client/local_file_names.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

#include "platform/async/app_loop.hpp"

namespace qv {

namespace {

constexpr int kMaxUniqueCandidate = 10000;
constexpr std::string_view kPartSuffix = ".part";

// Compared in upper case: com1 and Nul match, COM0 and COM10 do not.
bool isReservedDeviceName(std::string_view stem) {
  std::string upper(stem);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 4> kPlain{"CON", "PRN", "AUX", "NUL"};
  if (std::find(kPlain.begin(), kPlain.end(), upper) != kPlain.end()) return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

std::string safeLocalFileName(std::string_view name) {
  // Only "/" separates: a "\" is part of a name on a Linux host and is replaced below.
  const auto cut = name.rfind('/');
  std::string result(cut == std::string_view::npos ? name : name.substr(cut + 1));
  for (auto& c : result) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
  }
  while (!result.empty() && (result.back() == ' ' || result.back() == '.')) result.pop_back();
  // The stem ends at the first dot: nul.tar.gz has the stem nul and becomes _nul.tar.gz. Trimming
  // has to come first, or "CON " with its trailing blank would get past the test.
  const auto dot = result.find('.');
  if (isReservedDeviceName(std::string_view(result).substr(0, dot))) result.insert(0, "_");
  // A name such as "..." or "a/" has nothing left by now.
  if (result.empty()) result = "file";
  return result;
}

std::filesystem::path findUniqueLocalPath(const std::filesystem::path& folder,
                                          std::string_view name) {
  const auto safe = safeLocalFileName(name);
  const auto dot = safe.rfind('.');
  // A leading dot starts no extension: .profile becomes .profile-2, while a.tar.gz becomes
  // a.tar-2.gz.
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? safe.substr(0, dot) : safe;
  const std::string extension = hasExtension ? safe.substr(dot) : std::string();
  // symlink_status does not follow links, so a link whose target is missing still counts as taken.
  const auto taken = [](const std::filesystem::path& path) {
    std::error_code ec;
    auto part = path;
    part += kPartSuffix;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec)) ||
           std::filesystem::exists(std::filesystem::symlink_status(part, ec));
  };
  if (auto first = folder / safe; !taken(first)) return first;
  for (int k = 2; k <= kMaxUniqueCandidate; ++k) {
    auto candidate = folder / (stem + "-" + std::to_string(k) + extension);
    if (!taken(candidate)) return candidate;
  }
  throw std::filesystem::filesystem_error("Could not create a unique local file name",
                                          std::make_error_code(std::errc::file_exists));
}

asio::awaitable<std::string> uniqueLocalPath(std::filesystem::path folder, std::string name) {
  auto job = [folder = std::move(folder), name = std::move(name)] {
    return findUniqueLocalPath(folder, name).string();
  };
  co_return co_await onPool(std::move(job));
}

}  // namespace qv
