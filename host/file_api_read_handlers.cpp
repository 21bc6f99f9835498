#include "host/file_api_read_handlers.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <vector>

#include "host/content_disposition.hpp"
#include "host/file_api_frame.hpp"
#include "host/request_text.hpp"
#include "platform/async/one_shot_event.hpp"
#include "platform/async/spawn.hpp"
#include "platform/http/errors.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response.hpp"
#include "platform/protocol/error_codes.hpp"
#include "platform/protocol/wire_names.hpp"

namespace qv {

namespace {

// Bytes of one read of a download on the pool; two are in flight (one read, one sent), so a
// download holds twice this while it runs.
constexpr std::size_t kContentChunkBytes = 512 * 1024;
// Bytes of one read on the loop of what the page cache already holds: small enough that the
// bytes are still in the processor's cache when they are encrypted and sent (measured on
// loopback: 64 KiB and 256 KiB were slower).
constexpr std::size_t kCachedChunkBytes = 128 * 1024;
// Smallest buffer of a read, so an empty file still reads once to see its end.
constexpr std::size_t kMinContentChunkBytes = 4 * 1024;
// Tree lines and listing entries are gathered up to about this many bytes before each write.
constexpr std::size_t kTreeFlushBytes = 64 * 1024;
constexpr std::size_t kListFlushBytes = 64 * 1024;
constexpr std::string_view kTreeUnavailable = "Directory is unavailable";
constexpr std::string_view kTreeFailed = "Directory enumeration failed";

// The modification times of the roots, filled as their answers arrive.
struct ModifiedTimes {
  ModifiedTimes(asio::any_io_executor executor, std::size_t count)
      : times(count), left(count), done(std::move(executor)) {}
  std::vector<std::optional<std::int64_t>> times;
  std::size_t left;
  OneShotEvent done;
};

void appendTreeLine(std::string& out, const FileTreeEventDto& event) {
  appendJson(out, event);
  out += '\n';
}

// The listing's JSON text, the same as one toJson of its record, sent in pieces: the
// entries' texts were written while the folder was read, so this only copies them.
asio::awaitable<void> sendListing(http::Response& response, const FolderListing& listing) {
  http::Headers headers{{"content-type", std::string(kJsonContentType)}};
  co_await response.writeHead(200, headers, std::nullopt);
  if (!response.bodyWanted()) co_return;
  std::string buffer;
  buffer.reserve(kListFlushBytes + kListFlushBytes / 4);
  buffer += "{\"entries\":[";
  for (std::size_t i = 0; i < listing.size(); ++i) {
    if (i > 0) buffer += ',';
    buffer += listing.entryText(i);
    if (buffer.size() >= kListFlushBytes) {
      co_await response.write(buffer);
      buffer.clear();
    }
  }
  buffer += listing.truncated() ? "],\"truncated\":true}" : "],\"truncated\":false}";
  co_await response.write(buffer);
  co_await response.finish();
}

}  // namespace

asio::awaitable<void> handleRoots(FileApiHandlers& handlers, http::Request& request,
                                  http::Response& response) {
  auto device = co_await handlers.passReadChecks(request, response, nullptr);
  if (!device) co_return;
  const SharedRootFileSystem fs = handlers.fileSystem();
  const std::vector<SharedRoot> roots = fs.roots();
  // All roots are asked at once, so one slow folder does not hold up the others.
  auto executor = co_await asio::this_coro::executor;
  auto gather = std::make_shared<ModifiedTimes>(executor, roots.size());
  for (std::size_t i = 0; i < roots.size(); ++i) {
    auto ask = [gather, fs, id = roots[i].id, i]() -> asio::awaitable<void> {
      gather->times[i] = co_await fs.rootModifiedTime(id);
      if (--gather->left == 0) gather->done.set();
    };
    spawnDetached(executor, "read a root's modified time", std::move(ask));
  }
  while (gather->left > 0) co_await gather->done.wait();
  FileRootsResponseDto reply;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    reply.roots.push_back(FileRootDto{roots[i].id, roots[i].displayName, gather->times[i]});
  }
  reply.canWrite = device->allowWrite;
  reply.deletesUseTrash = handlers.deletesUseTrash();
  co_await sendRecord(response, 200, reply);
}

asio::awaitable<void> handleList(FileApiHandlers& handlers, http::Request& request,
                                 http::Response& response) {
  auto device = co_await handlers.passReadChecks(request, response, &handlers.browseLimiter());
  if (!device) co_return;
  auto location = co_await FileApiHandlers::passLocationCheck(request, response, true);
  if (!location) co_return;
  std::optional<ErrorReply> error;
  FolderListing listing;
  try {
    const SharedRootFileSystem fs = handlers.fileSystem();
    listing = co_await fs.readListing(location->rootId, location->path);
  } catch (const FileOperationException& failure) {
    error = fileErrorStatus(failure.code());
  }
  if (error) {
    co_await sendError(response, std::move(*error));
    co_return;
  }
  co_await sendListing(response, listing);
}

asio::awaitable<void> handleTree(FileApiHandlers& handlers, http::Request& request,
                                 http::Response& response) {
  auto device = co_await handlers.passReadChecks(request, response, &handlers.browseLimiter());
  if (!device) co_return;
  auto location = co_await FileApiHandlers::passLocationCheck(request, response, true);
  if (!location) co_return;

  http::Headers headers{{"content-type", std::string(kNdjsonContentType)},
                        {"cache-control", "no-store"},
                        {"x-content-type-options", "nosniff"}};
  co_await response.writeHead(200, headers, std::nullopt);
  if (!response.bodyWanted()) co_return;

  auto walk = handlers.fileSystem().walkTree(location->rootId, location->path,
                                             [&response] { return response.clientGone(); });
  std::string buffer;
  bool ended = false;
  while (!ended) {
    try {
      auto files = co_await walk->next();
      if (!files) {
        appendTreeLine(buffer, FileTreeEventDto{std::string(FileTreeEventDto::kDone), std::nullopt,
                                                std::nullopt, std::nullopt});
        ended = true;
      } else {
        for (auto& file : *files) {
          appendTreeLine(buffer, FileTreeEventDto{std::string(FileTreeEventDto::kFile),
                                                  std::move(file), std::nullopt, std::nullopt});
        }
      }
    } catch (const FileOperationException& failure) {
      appendTreeLine(buffer, FileTreeEventDto{std::string(FileTreeEventDto::kError), std::nullopt,
                                              failure.code(), std::string(kTreeUnavailable)});
      ended = true;
    } catch (const std::exception&) {
      appendTreeLine(
          buffer, FileTreeEventDto{std::string(FileTreeEventDto::kError), std::nullopt,
                                   std::string(filecode::kTreeFailed), std::string(kTreeFailed)});
      ended = true;
    }
    if (ended || buffer.size() >= kTreeFlushBytes) {
      // Paced by the client; ClientGone ends the walk with the request.
      co_await response.write(buffer);
      buffer.clear();
    }
  }
  co_await response.finish();
}

asio::awaitable<void> handleContent(FileApiHandlers& handlers, http::Request& request,
                                    http::Response& response) {
  using namespace asio::experimental::awaitable_operators;
  auto device = co_await handlers.passReadChecks(request, response, &handlers.contentLimiter());
  if (!device) co_return;
  auto location = co_await FileApiHandlers::passLocationCheck(request, response, false);
  if (!location) co_return;

  std::optional<FileDownload> download;
  std::optional<ErrorReply> error;
  try {
    const SharedRootFileSystem fs = handlers.fileSystem();
    download.emplace(co_await fs.openDownload(location->rootId, location->path));
  } catch (const FileOperationException& failure) {
    error = fileErrorStatus(failure.code());
  }
  if (error) {
    co_await sendError(response, std::move(*error));
    co_return;
  }
  const std::string& path = location->path;
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::uint64_t length = download->length();
  const std::string mimeType = download->mimeType();
  http::Headers headers{{"content-type", mimeType},
                        {"content-disposition", contentDisposition(name)},
                        {"cache-control", "no-store"},
                        {"x-content-type-options", "nosniff"}};
  co_await response.writeHead(200, headers, length);
  if (!response.bodyWanted()) co_return;

  // Exactly `length` bytes go out: the reads never ask past it, and a file that ended early
  // throws, which closes the connection instead of sending a short body.
  // A small file gets buffers of its own size: two zeroed megabytes per request would cost
  // more than sending it.
  const std::size_t chunkBytes = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(length, kMinContentChunkBytes, kContentChunkBytes));
  std::vector<unsigned char> sending(chunkBytes);
  std::vector<unsigned char> reading(chunkBytes);
  // After the first read, what the page cache holds is read on the loop, 128 KiB at a time,
  // and sent at once: a trip to the pool for each would cost more than the copy. Anything
  // else is read on the pool while the bytes before it are sent. The first read is always
  // the pool's: it is the one that may update the file's access time, which can wait on the
  // file system's journal.
  const std::size_t cachedBytes = std::min(chunkBytes, kCachedChunkBytes);
  const auto readCached = [&] {
    return download->readCached(std::span<unsigned char>(reading.data(), cachedBytes));
  };
  std::size_t ready = co_await download->read(reading);
  while (ready > 0) {
    std::swap(sending, reading);
    const std::span<const unsigned char> out(sending.data(), ready);
    if (download->remaining() == 0) {
      co_await response.write(out);
      ready = 0;
    } else if (const std::size_t cached = readCached(); cached > 0) {
      co_await response.write(out);
      ready = cached;
    } else {
      ready = co_await (response.write(out) && download->read(reading));
    }
  }
  co_await response.finish();

  IncomingAction action{
      RecentFileAction::download,        path,  name,     *device,     location->rootId,
      static_cast<std::int64_t>(length), false, mimeType, std::nullopt};
  co_await handlers.recordHistoryInBackground(std::move(action));
}

}  // namespace qv
