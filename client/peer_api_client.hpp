#pragma once
// The caller's side of the file API a paired computer serves: one pinned HTTPS request per
// operation on the file client, one line of the network event log each, replies decoded
// into the file API records, and every failure turned into a PeerApiError.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/cancel_token.hpp"
#include "client/peer_api_error.hpp"
#include "client/peer_http_clients.hpp"
#include "client/tree_reader.hpp"
#include "platform/state/provider_container.hpp"
#include "records/device.hpp"
#include "records/enums.hpp"
#include "records/favorite_device.hpp"
#include "records/file_api_records.hpp"

namespace qv {

namespace asio = boost::asio;

using QueryItems = std::vector<std::pair<std::string, std::string>>;

// "https://ip:port/path?query", the query encoded by the URI component rules.
std::string buildApiUrl(ApiRoute route, const Device& device,
                        const std::optional<QueryItems>& query = std::nullopt);
// "https://host:port/path", nothing encoded.
std::string peerRouteUrl(ApiRoute route, std::string_view host, std::int64_t port);
// The path and query of an API URL (what goes on the request line).
std::string apiTarget(ApiRoute route, const std::optional<QueryItems>& query);

// Pins the device's fingerprint at its address and port, then logs the request.
void logPeerRequest(ProviderContainer& container, const Device& device);
void pinPeerFingerprint(ProviderContainer& container, const Device& device);

struct DeviceRootsResult {
  FavoriteDevice device;
  FileRootsResponseDto roots;
};

// A reply body read in pieces; a failure while reading is the request failure itself.
struct PeerContentResponse {
  std::unique_ptr<PeerReplyStream> stream;
  std::optional<std::int64_t> contentLength;
  std::optional<std::string> contentType;
};

// Pulls the next bytes of an upload into `into`; 0 at the end.
using ByteProducer = http::BodyProducer;
using SendProgressCallback = http::SendProgress;

class PeerApiClient;

// The entries of a tree listing, produced as they arrive. The request goes out on the first
// next(); dropping the reader releases the reply.
class PeerTreeStream {
 public:
  PeerTreeStream(PeerApiClient& client, Device device, FavoriteDevice favorite, std::string rootId,
                 std::string path, CancelTokenPtr cancel);
  // The next entry, none at the normal end. Throws PeerApiError.
  asio::awaitable<std::optional<FileEntryDto>> next();
  void release() { stream_.reset(); }

 private:
  PeerApiClient& client_;
  Device device_;
  FavoriteDevice favorite_;
  std::string rootId_;
  std::string path_;
  CancelTokenPtr cancel_;
  std::unique_ptr<PeerReplyStream> stream_;
  TreeLineDecoder decoder_;
  std::vector<unsigned char> buffer_;
  bool started_ = false;
  bool ended_ = false;
};

class PeerApiClient {
 public:
  explicit PeerApiClient(ProviderContainer& container) : container_(container) {}

  asio::awaitable<DeviceRootsResult> requestRoots(Device device, FavoriteDevice favorite);
  asio::awaitable<FileListDto> requestList(Device device, FavoriteDevice favorite,
                                           std::string rootId, std::string path,
                                           CancelTokenPtr cancel = nullptr);
  std::unique_ptr<PeerTreeStream> readTreeStream(Device device, FavoriteDevice favorite,
                                                 std::string rootId, std::string path,
                                                 CancelTokenPtr cancel = nullptr);
  asio::awaitable<PeerContentResponse> requestContent(Device device, FavoriteDevice favorite,
                                                      std::string rootId, std::string path,
                                                      CancelTokenPtr cancel = nullptr);
  asio::awaitable<FileEntryDto> requestCreateFolder(Device device, FavoriteDevice favorite,
                                                    std::string rootId, std::string parentPath,
                                                    std::string name);
  asio::awaitable<FileEntryDto> requestRename(Device device, FavoriteDevice favorite,
                                              std::string rootId, std::string path,
                                              std::string newName);
  asio::awaitable<DeleteEntryResponseDto> requestDelete(
      Device device, FavoriteDevice favorite, std::string rootId, std::string path,
      std::optional<std::string> permanentRetryToken = std::nullopt,
      std::optional<DeleteMode> agreedMode = std::nullopt);
  asio::awaitable<PrepareUploadResponseDto> requestUploadPrepare(
      Device device, FavoriteDevice favorite, std::string rootId, std::string parentPath,
      std::vector<UploadFileMetadataDto> files, std::map<std::string, std::string> conflictPolicies,
      std::optional<std::string> sessionId = std::nullopt);
  // Sends exactly `size` bytes of `stream`; a stream that ends early or holds more fails
  // with `kSizeMismatch` before the last byte goes out, so the peer never stores it.
  asio::awaitable<FileEntryDto> requestUploadContent(Device device, FavoriteDevice favorite,
                                                     std::string sessionId, std::string fileId,
                                                     std::string token, std::int64_t size,
                                                     std::string contentType, ByteProducer stream,
                                                     SendProgressCallback progress = {},
                                                     CancelTokenPtr cancel = nullptr);
  asio::awaitable<void> requestUploadCancel(Device device, FavoriteDevice favorite,
                                            std::string sessionId);

  ProviderContainer& container() { return container_; }
  // The request every operation sends: pinned to the device, on the file client.
  PeerRequest baseRequest(const Device& device, std::string method, ApiRoute route,
                          const std::optional<QueryItems>& query) const;
  PeerHttpClient& fileClient();

 private:
  asio::awaitable<PeerReply> sendJson(const Device& device, ApiRoute route, std::string body);

  ProviderContainer& container_;
};

inline const Provider<PeerApiClient> peerApiClientProvider{
    "peerApiClientProvider",
    [](ProviderContainer& container) { return std::make_shared<PeerApiClient>(container); }};

}  // namespace qv
