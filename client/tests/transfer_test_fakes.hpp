/*
 * Lets transfer tests steer time and content without a disk or a real peer. A delay taken from the
 * clock parks its coroutine on an event until the test calls fire(), and the source hands out
 * streams that read from its own map of files and look at the cancel token on each read. Counters
 * and lists on the source show the test how many streams live at once and what was recorded or
 * cancelled. The helper entries and the helper root share the id "r1" by default. Delays and
 * streams point back to their fake, so it must outlive them.
 */
#pragma once
// Fakes shared by the transfer tests: a clock whose waits end when the test says, and a
// scripted file source serving bytes from memory.

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/cancel_token.hpp"
#include "client/download_cache.hpp"
#include "client/peer_api_error.hpp"
#include "client/tests/support/download_only_source.hpp"
#include "platform/async/one_shot_event.hpp"
#include "records/file_api_records.hpp"

namespace qv::testing {

// Waits that complete when fire() is called (or at once when instant).
struct FakeClock {
  std::vector<std::chrono::milliseconds> requested;
  std::vector<std::shared_ptr<OneShotEvent>> pending;
  bool instant = false;

  std::function<asio::awaitable<void>(std::chrono::milliseconds)> delay() {
    return [this](std::chrono::milliseconds time) -> asio::awaitable<void> {
      // Noted before the instant check, so the delays asked for can be read even when nothing
      // waits.
      requested.push_back(time);
      if (instant) co_return;
      auto fired = std::make_shared<OneShotEvent>(co_await asio::this_coro::executor);
      pending.push_back(fired);
      co_await fired->wait();
    };
  }
  void fire() {
    // The list is taken out first, so a wait added while the events are set lands in the new list
    // and needs another fire().
    auto waits = std::move(pending);
    pending.clear();
    for (auto& wait : waits) wait->set();
  }
};

inline FileEntryDto fileEntry(const std::string& path, std::optional<std::int64_t> size,
                              std::optional<std::int64_t> modified = 1000,
                              const std::string& root = "r1") {
  const auto slash = path.rfind('/');
  // "docs/a.txt" gives "a.txt"; a path without a slash is its own name.
  const auto name = slash == std::string::npos ? path : path.substr(slash + 1);
  return FileEntryDto(root, path, name, FileEntryKind::file, "", size, modified, std::nullopt);
}

inline FileEntryDto folderEntry(const std::string& path, const std::string& root = "r1") {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string::npos ? path : path.substr(slash + 1);
  return FileEntryDto(root, path, name, FileEntryKind::directory, "", std::nullopt, 1000,
                      std::nullopt);
}

inline FileRootDto rootOne() {
  return FileRootDto{"r1", "Root", 1000};
}

inline std::vector<std::filesystem::path> filesBelow(const std::filesystem::path& folder,
                                                     const std::string& suffix = "") {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  // A folder that does not exist gives an empty list, where the recursive iterator would throw.
  if (!std::filesystem::exists(folder, ec)) return found;
  for (auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    if (suffix.empty() || entry.path().string().ends_with(suffix)) found.push_back(entry.path());
  }
  return found;
}

// Serves files from memory; a file may refuse a number of times for the rate limit, hold
// its stream open until released, or announce a length other than its bytes.
class FakeDownloadSource : public DownloadOnlySource {
 public:
  struct File {
    std::string bytes;
    std::optional<std::int64_t> announced;  // defaults to the bytes' length
    bool silent = false;                    // announces no length at all
    // Openings still to be refused: with 2, the first two throw and the third succeeds.
    int rateLimits = 0;
    bool hold = false;
    std::size_t chunk = 4096;
  };

  DeviceType type = DeviceType::windows;
  std::map<std::string, File> files;  // by relative path
  std::vector<FileEntryDto> tree;
  std::optional<std::string> treeFailure;  // thrown after the listed entries
  bool holdTree = false;
  bool released = false;  // releases every held stream
  int opens = 0;
  int active = 0;
  int maxActive = 0;
  // Bytes handed out over all streams together.
  std::size_t served = 0;
  std::vector<std::string> recorded;
  std::vector<std::string> cancelReasons;

  DeviceType peerDeviceType() const override { return type; }

  asio::awaitable<FileContentStream> openContent(FileRootDto, FileEntryDto entry,
                                                 CancelTokenPtr cancel) override {
    // Counts refused openings too, so retries show here.
    ++opens;
    // A path not in the map throws. The stream keeps this reference, so the entry must stay in the
    // map while the stream is in use.
    auto& file = files.at(entry.relativePath);
    if (file.rateLimits > 0) {
      --file.rateLimits;
      throw PeerApiError("rate-limit", "Too many requests");
    }
    ++active;
    maxActive = std::max(maxActive, active);
    // Shared by the copies of the stream: the active count falls when the last of them is
    // destroyed, not when the bytes run out.
    struct Guard {
      explicit Guard(FakeDownloadSource* source) : source(source) {}
      FakeDownloadSource* source;
      ~Guard() { --source->active; }
    };
    auto guard = std::make_shared<Guard>(this);
    auto offset = std::make_shared<std::size_t>(0);
    auto length = file.announced ? file.announced : std::optional<std::int64_t>(file.bytes.size());
    if (file.silent) length.reset();
    ByteReader stream = [this, &file, offset, guard,
                         cancel](std::span<unsigned char> into) -> asio::awaitable<std::size_t> {
      // Looks again every 2 ms, so setting released or cancelling ends the hold without an event.
      // The token must not be null.
      while (file.hold && !released && !cancel->isCancelled()) {
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(2));
        co_await timer.async_wait(asio::use_awaitable);
      }
      // Checked after the hold, so a cancel wins even when the stream was released as well.
      if (cancel->isCancelled()) {
        cancelReasons.push_back(cancel->reason());
        throw std::runtime_error("cancelled");
      }
      // With 10000 bytes, the default chunk and a large buffer the reads give 4096, 4096, 1808 and
      // then 0, which marks the end.
      const auto n = std::min({into.size(), file.chunk, file.bytes.size() - *offset});
      std::copy_n(file.bytes.data() + *offset, n, into.data());
      *offset += n;
      served += n;
      co_return n;
    };
    co_return FileContentStream{std::move(stream), length};
  }

  std::unique_ptr<EntryStream> streamTree(FileRootDto, FileEntryDto,
                                          CancelTokenPtr cancel) override {
    auto index = std::make_shared<std::size_t>(0);
    return entriesFrom([this, index, cancel]() -> asio::awaitable<std::optional<FileEntryDto>> {
      // The order matters: the listed entries go out first, then the hold applies, and a set
      // failure is thrown only after both.
      if (*index < tree.size()) co_return tree[(*index)++];
      while (holdTree && !cancel->isCancelled()) {
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(2));
        co_await timer.async_wait(asio::use_awaitable);
      }
      if (cancel->isCancelled()) throw std::runtime_error("cancelled");
      if (treeFailure) throw PeerApiError("tree-failed", *treeFailure);
      co_return std::nullopt;
    });
  }

  asio::awaitable<void> recordDownload(FileRootDto, FileEntryDto entry) override {
    recorded.push_back(entry.relativePath);
    co_return;
  }
};

}  // namespace qv::testing
