/*
 * Turns calls for a paired device's files into HTTPS requests and their JSON replies into records.
 * A request method first pins the peer's fingerprint and logs the request, then takes the pair id
 * from the trusted record, and then sends through the shared file client. Failures of that client
 * become `PeerApiError`, with a code from the reply body or else from the HTTP status. Small
 * commands go through `sendJson`, uploads stream their body through a length check, and content is
 * returned as an open stream. Folder trees are read piece by piece by `PeerTreeStream`, which
 * opens its request on the first `next()`.
 */
#include "client/peer_api_client.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>

#include "client/certificate_pins.hpp"
#include "platform/http/query.hpp"
#include "platform/protocol/error_codes.hpp"
#include "platform/protocol/wire_names.hpp"
#include "records/network_log.hpp"
#include "records/record_codec_error.hpp"
#include "translations/texts.hpp"

namespace qv {

namespace {

constexpr std::string_view kJsonContentType = "application/json; charset=utf-8";
// The most that one read of a tree response can bring, 65536 bytes. A read may return less, so
// nothing may rely on a piece ending at an entry's border.
constexpr std::size_t kTreeReadPiece = 64 * 1024;
// Used for a negative size, a source that ends too early and a source that has bytes left over.
constexpr const char* kSizeMismatchMessage = "The file changed while it was being uploaded";

std::string missingPairIdMessage(const Device& device) {
  return "No pairing identifier for " + device.alias;
}

// Fails with the same code that a 401 maps to, so callers treat a missing local id like a peer
// that no longer knows this device. The result refers into `favorite` and is valid only as long as
// that record.
const std::string& pairIdOf(const Device& device, const FavoriteDevice& favorite) {
  if (!favorite.pairId)
    throw PeerApiError(std::string(filecode::kUnpaired), missingPairIdMessage(device));
  return *favorite.pairId;
}

// Every way a reply can be unusable gives one error code, and the message names the route. The
// codec's own error text is not passed on.
template <class T>
T decodeReply(const std::string& body, ApiRoute route) {
  boost::system::error_code ec;
  const auto value = boost::json::parse(body, ec);
  const std::string message = "Invalid response to " + std::string(apiRoutePath(route));
  if (ec || !value.is_object())
    throw PeerApiError(std::string(clientcode::kInvalidResponse), message);
  try {
    return fromMap<T>(value.as_object());
  } catch (const RecordCodecError&) {
    throw PeerApiError(std::string(clientcode::kInvalidResponse), message);
  }
}

// The fallback when the reply body brings no code of its own. A missing status becomes 0 and so
// lands in the default, as does an unlisted one such as 500: both are `kNetworkError`.
std::string codeForStatus(std::optional<int> status) {
  switch (status.value_or(0)) {
    case 401:
      return std::string(filecode::kUnpaired);
    case 403:
      return std::string(clientcode::kForbidden);
    case 404:
      return std::string(filecode::kEntryUnavailable);
    case 429:
      return std::string(filecode::kRateLimit);
    case 501:
      return std::string(filecode::kFileHostUnsupported);
    default:
      return std::string(clientcode::kNetworkError);
  }
}

template <class T>
std::string bodyOf(const T& record) {
  return toJson(record);
}

}  // namespace

// --- Error mapping ----------------------------------------------------------------------

PeerApiError toPeerApiError(const PeerRequestFailure& failure) {
  // Stays null when the reply had no JSON object as its body; each step below then falls back on
  // the status or on the failure's own text.
  const boost::json::object* body = nullptr;
  if (failure.body() && failure.body()->is_object()) body = &failure.body()->as_object();
  std::string code;
  if (body != nullptr) {
    if (const auto* c = body->if_contains(wire::kErrorCode); c != nullptr && c->is_string()) {
      code = std::string(c->as_string());
    }
  }
  // An empty code string in the body counts as missing, just like an absent or non-string one.
  if (code.empty()) code = codeForStatus(failure.status());
  std::string message;
  if (body != nullptr) {
    if (const auto* m = body->if_contains(wire::kErrorMessage); m != nullptr && !m->is_null()) {
      // A message that is not a string is kept as its JSON text, so the number 5 becomes "5" and
      // nothing the peer said is lost.
      message = m->is_string() ? std::string(m->as_string()) : boost::json::serialize(*m);
    }
  }
  // The failure's own text comes next, and the code is the last resort. The code must therefore be
  // settled before this line and moved from only after it.
  if (message.empty()) message = failure.what()[0] != '\0' ? failure.what() : code;
  boost::json::object details;
  if (body != nullptr) {
    // Details of another type than an object are dropped, and the error then carries an empty
    // object.
    if (const auto* d = body->if_contains(wire::kErrorDetails); d != nullptr && d->is_object()) {
      details = d->as_object();
    }
  }
  PeerApiError error(std::move(code), std::move(message), std::move(details));
  error.status = failure.status();
  return error;
}

// --- URLs and logging -------------------------------------------------------------------

std::string apiTarget(ApiRoute route, const std::optional<QueryItems>& query) {
  // Builds the path and query without scheme or host. The first item gets '?' and later ones '&',
  // so items k=1 and m=2 append "?k=1&m=2". Keys and values are both encoded, which keeps a '&' or
  // '=' in a file name from splitting the query. An empty list adds nothing, the same as no list.
  std::string target(apiRoutePath(route));
  if (!query) return target;
  char separator = '?';
  for (const auto& [key, value] : *query) {
    target += separator;
    target += http::percentEncodeComponent(key);
    target += '=';
    target += http::percentEncodeComponent(value);
    separator = '&';
  }
  return target;
}

std::string buildApiUrl(ApiRoute route, const Device& device,
                        const std::optional<QueryItems>& query) {
  return "https://" + device.ip + ":" + std::to_string(device.port) + apiTarget(route, query);
}

// Takes a bare host and port instead of a device record, and never adds a query.
std::string peerRouteUrl(ApiRoute route, std::string_view host, std::int64_t port) {
  return "https://" + std::string(host) + ":" + std::to_string(port) +
         std::string(apiRoutePath(route));
}

// Ties the fingerprint to this address and port, so it has to run again when the device turns up
// at another address.
void pinPeerFingerprint(ProviderContainer& container, const Device& device) {
  container.read(certificatePinsProvider)
      .expectFingerprint(device.fingerprint, device.ip, device.port);
}

// Does more than log: it also pins the fingerprint, so a new request method has to call it before
// sending.
void logPeerRequest(ProviderContainer& container, const Device& device) {
  pinPeerFingerprint(container, device);
  addNetworkLog(container, "[TCP] Files request to " + device.alias + ", " + device.ip);
}

// --- Requests ---------------------------------------------------------------------------

PeerHttpClient& PeerApiClient::fileClient() {
  // Looked up anew for each request and not kept, so a request uses whichever client is current
  // when it starts.
  return *container_.read(peerHttpProvider).current().file;
}

// Shared by all requests here, including the first step of `PeerTreeStream`, so that each one
// carries the expected fingerprint. Callers add the body, headers, progress and cancel token
// themselves.
PeerRequest PeerApiClient::baseRequest(const Device& device, std::string method, ApiRoute route,
                                       const std::optional<QueryItems>& query) const {
  PeerRequest request;
  request.method = std::move(method);
  request.host = device.ip;
  request.port = device.port;
  request.target = apiTarget(route, query);
  // The device's own record names the certificate this one request may be answered by.
  request.expectedFingerprint = device.fingerprint;
  return request;
}

// `device` is a reference inside a coroutine, so the caller has to await the result while its own
// device is alive, as the methods below do with their by-value parameters.
asio::awaitable<PeerReply> PeerApiClient::sendJson(const Device& device, ApiRoute route,
                                                   std::string body) {
  PeerRequest request = baseRequest(device, "POST", route, std::nullopt);
  request.headers.emplace_back("content-type", std::string(kJsonContentType));
  request.body = std::move(body);
  try {
    co_return co_await fileClient().send(std::move(request));
  } catch (const PeerRequestFailure& failure) {
    throw toPeerApiError(failure);
  }
}

asio::awaitable<DeviceRootsResult> PeerApiClient::requestRoots(Device device,
                                                               FavoriteDevice favorite) {
  logPeerRequest(container_, device);
  // Copied into the coroutine's frame, and fetched before the request is built, so an unpaired
  // record fails without any traffic to the peer.
  const std::string pairId = pairIdOf(device, favorite);
  PeerRequest request = baseRequest(device, "GET", ApiRoute::fileRoots,
                                    QueryItems{{std::string(wire::kPairId), pairId}});
  PeerReply reply;
  try {
    reply = co_await fileClient().send(std::move(request));
  } catch (const PeerRequestFailure& failure) {
    throw toPeerApiError(failure);
  }
  // The trusted record goes back together with the roots, so the caller knows which pairing they
  // were read with.
  co_return DeviceRootsResult{favorite,
                              decodeReply<FileRootsResponseDto>(reply.body, ApiRoute::fileRoots)};
}

asio::awaitable<FileListDto> PeerApiClient::requestList(Device device, FavoriteDevice favorite,
                                                        std::string rootId, std::string path,
                                                        CancelTokenPtr cancel) {
  logPeerRequest(container_, device);
  const std::string pairId = pairIdOf(device, favorite);
  PeerRequest request = baseRequest(device, "GET", ApiRoute::fileList,
                                    QueryItems{{std::string(wire::kPairId), pairId},
                                               {std::string(wire::kRootId), rootId},
                                               {std::string(wire::kPath), path}});
  // The token belongs to this one request; roots and the JSON commands take none.
  request.cancel = std::move(cancel);
  PeerReply reply;
  try {
    reply = co_await fileClient().send(std::move(request));
  } catch (const PeerRequestFailure& failure) {
    throw toPeerApiError(failure);
  }
  co_return decodeReply<FileListDto>(reply.body, ApiRoute::fileList);
}

std::unique_ptr<PeerTreeStream> PeerApiClient::readTreeStream(Device device,
                                                              FavoriteDevice favorite,
                                                              std::string rootId, std::string path,
                                                              CancelTokenPtr cancel) {
  // No request is sent yet. The stream keeps a reference to this client, so the client must
  // outlive it, while the device, record and paths are its own copies.
  return std::make_unique<PeerTreeStream>(*this, std::move(device), std::move(favorite),
                                          std::move(rootId), std::move(path), std::move(cancel));
}

asio::awaitable<PeerContentResponse> PeerApiClient::requestContent(Device device,
                                                                   FavoriteDevice favorite,
                                                                   std::string rootId,
                                                                   std::string path,
                                                                   CancelTokenPtr cancel) {
  logPeerRequest(container_, device);
  const std::string pairId = pairIdOf(device, favorite);
  PeerRequest request =
      baseRequest(device, "GET", ApiRoute::fileContent,
                  QueryItems{{std::string(wire::kPairId), pairId},
                             {std::string(wire::kRootId), rootId},
                             {std::string(wire::kPath), path},
                             {std::string(wire::kPurpose), std::string(wire::kDownloadPurpose)}});
  request.cancel = std::move(cancel);
  PeerContentResponse response;
  try {
    // `open` gives the response head with a body still to be read, unlike `send`, which brings a
    // whole reply. The caller reads the bytes from `stream`.
    response.stream = co_await fileClient().open(std::move(request));
  } catch (const PeerRequestFailure& failure) {
    throw toPeerApiError(failure);
  }
  const auto& head = response.stream->head();
  if (const auto length = head.header("content-length"); length && !length->empty()) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), value);
    // The length counts only if the whole header text is a number in range: "1024" is taken, while
    // "1024 bytes" stops early and leaves `contentLength` as it was. The content can still be read
    // without it.
    if (ec == std::errc() && end == length->data() + length->size()) {
      response.contentLength = value;
    }
  }
  if (const auto type = head.header("content-type")) {
    // Drops the parameters, so "text/plain; charset=utf-8" becomes "text/plain". Without a ';' the
    // search gives `npos` and the whole text is kept.
    response.contentType = std::string(type->substr(0, type->find(';')));
  }
  co_return response;
}

asio::awaitable<FileEntryDto> PeerApiClient::requestCreateFolder(Device device,
                                                                 FavoriteDevice favorite,
                                                                 std::string rootId,
                                                                 std::string parentPath,
                                                                 std::string name) {
  logPeerRequest(container_, device);
  // The JSON commands carry the pair id in their body, whereas the GET requests and the content
  // upload put it in the query.
  const CreateFolderRequestDto body{pairIdOf(device, favorite), std::move(rootId),
                                    std::move(parentPath), std::move(name)};
  const PeerReply reply = co_await sendJson(device, ApiRoute::fileFolderCreate, bodyOf(body));
  co_return decodeReply<FileEntryDto>(reply.body, ApiRoute::fileFolderCreate);
}

asio::awaitable<FileEntryDto> PeerApiClient::requestRename(Device device, FavoriteDevice favorite,
                                                           std::string rootId, std::string path,
                                                           std::string newName) {
  logPeerRequest(container_, device);
  const RenameEntryRequestDto body{pairIdOf(device, favorite), std::move(rootId), std::move(path),
                                   std::move(newName)};
  const PeerReply reply = co_await sendJson(device, ApiRoute::fileEntryRename, bodyOf(body));
  co_return decodeReply<FileEntryDto>(reply.body, ApiRoute::fileEntryRename);
}

asio::awaitable<DeleteEntryResponseDto> PeerApiClient::requestDelete(
    Device device, FavoriteDevice favorite, std::string rootId, std::string path,
    std::optional<std::string> permanentRetryToken, std::optional<DeleteMode> agreedMode) {
  logPeerRequest(container_, device);
  // Stays none when no mode was agreed, which leaves the field without a value instead of choosing
  // a mode for the caller.
  std::optional<std::string> mode;
  if (agreedMode) mode = std::string(valueName(*agreedMode));
  const DeleteEntryRequestDto body{pairIdOf(device, favorite), std::move(rootId), std::move(path),
                                   std::move(permanentRetryToken), std::move(mode)};
  const PeerReply reply = co_await sendJson(device, ApiRoute::fileEntryDelete, bodyOf(body));
  co_return decodeReply<DeleteEntryResponseDto>(reply.body, ApiRoute::fileEntryDelete);
}

asio::awaitable<PrepareUploadResponseDto> PeerApiClient::requestUploadPrepare(
    Device device, FavoriteDevice favorite, std::string rootId, std::string parentPath,
    std::vector<UploadFileMetadataDto> files, std::map<std::string, std::string> conflictPolicies,
    std::optional<std::string> sessionId) {
  logPeerRequest(container_, device);
  PrepareUploadRequestDto body;
  // The fields are set by name because this record has many of them; `sessionId` may be none and
  // is passed on as it is.
  body.pairId = pairIdOf(device, favorite);
  body.sessionId = std::move(sessionId);
  body.rootId = std::move(rootId);
  body.parentPath = std::move(parentPath);
  body.files = std::move(files);
  body.conflictPolicies = std::move(conflictPolicies);
  const PeerReply reply = co_await sendJson(device, ApiRoute::fileUploadPrepare, bodyOf(body));
  co_return decodeReply<PrepareUploadResponseDto>(reply.body, ApiRoute::fileUploadPrepare);
}

namespace {

// Hands on exactly `remaining` bytes of `source` and proves that nothing follows them.
struct ExactLength {
  // The caller's producer. It may return fewer bytes than asked for, and 0 means that it has
  // ended.
  ByteProducer source;
  // Bytes still owed to the request. It starts at the announced size and goes down only after a
  // piece is complete and checked.
  std::uint64_t remaining = 0;
  // Set once the end was probed, so that a further call after the last piece does not read the
  // source again.
  bool checkedEnd = false;

  // Example with 10 bytes left and room for 4: the calls give 4, 4 and 2 bytes, and the next one
  // gives 0. The end check runs before the final 2 are returned, so a source that has grown fails
  // before the announced length is fully sent.
  asio::awaitable<std::size_t> next(std::span<unsigned char> into) {
    if (remaining == 0) {
      if (!checkedEnd) co_await expectEnd();
      co_return 0;
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), remaining));
    std::size_t got = 0;
    // Fills the piece completely, joining short reads of the source, so a return of 0 can only
    // mean the end or an empty buffer.
    while (got < want) {
      const std::size_t n = co_await source(into.subspan(got, want - got));
      // The source ended while bytes were still owed, so the file has become shorter than
      // announced.
      if (n == 0) throw PeerApiError(std::string(filecode::kSizeMismatch), kSizeMismatchMessage);
      got += n;
    }
    // The last piece goes out only when the source has nothing more.
    if (got == remaining) co_await expectEnd();
    remaining -= got;
    co_return got;
  }

  // Asks for a single byte more, and getting one proves that the source is longer than announced.
  // The byte is not kept, which does no harm because the upload fails then.
  asio::awaitable<void> expectEnd() {
    checkedEnd = true;
    unsigned char extra[1];
    if (co_await source(std::span<unsigned char>(extra, 1)) > 0) {
      throw PeerApiError(std::string(filecode::kSizeMismatch), kSizeMismatchMessage);
    }
  }
};

}  // namespace

asio::awaitable<FileEntryDto> PeerApiClient::requestUploadContent(
    Device device, FavoriteDevice favorite, std::string sessionId, std::string fileId,
    std::string token, std::int64_t size, std::string contentType, ByteProducer stream,
    SendProgressCallback progress, CancelTokenPtr cancel) {
  logPeerRequest(container_, device);
  const std::string pairId = pairIdOf(device, favorite);
  // Must come before the casts to an unsigned type below, where -1 would turn into
  // 18446744073709551615.
  if (size < 0) throw PeerApiError(std::string(filecode::kSizeMismatch), kSizeMismatchMessage);
  PeerRequest request = baseRequest(device, "POST", ApiRoute::fileUploadContent,
                                    QueryItems{{std::string(wire::kPairId), pairId},
                                               {std::string(wire::kSessionId), sessionId},
                                               {std::string(wire::kFileId), fileId},
                                               {std::string(wire::kToken), token}});
  request.headers.emplace_back("content-type", std::move(contentType));
  // Shared so that copies of the producer work on one count, and so that the state lives as long
  // as the request can still call it.
  auto exact = std::make_shared<ExactLength>();
  exact->source = std::move(stream);
  exact->remaining = static_cast<std::uint64_t>(size);
  // An empty upload sends no body bytes, so its source is checked before anything goes out.
  if (size == 0) co_await exact->expectEnd();
  request.producer = [exact](std::span<unsigned char> into) { return exact->next(into); };
  // The announced length equals the count that `ExactLength` enforces; the two must stay the same,
  // or the body would not match its declared size.
  request.streamedLength = static_cast<std::uint64_t>(size);
  request.progress = std::move(progress);
  request.cancel = std::move(cancel);
  PeerReply reply;
  try {
    reply = co_await fileClient().send(std::move(request));
  } catch (const PeerRequestFailure& failure) {
    throw toPeerApiError(failure);
  }
  co_return decodeReply<FileEntryDto>(reply.body, ApiRoute::fileUploadContent);
}

asio::awaitable<void> PeerApiClient::requestUploadCancel(Device device, FavoriteDevice favorite,
                                                         std::string sessionId) {
  logPeerRequest(container_, device);
  const CancelUploadRequestDto body{pairIdOf(device, favorite), std::move(sessionId)};
  // The reply's body is not decoded: an answer without a failure is enough, and a refusal arrives
  // as `PeerApiError`.
  co_await sendJson(device, ApiRoute::fileUploadCancel, bodyOf(body));
}

// --- Tree stream ------------------------------------------------------------------------

PeerTreeStream::PeerTreeStream(PeerApiClient& client, Device device, FavoriteDevice favorite,
                               std::string rootId, std::string path, CancelTokenPtr cancel)
    : client_(client),
      device_(std::move(device)),
      favorite_(std::move(favorite)),
      rootId_(std::move(rootId)),
      path_(std::move(path)),
      cancel_(std::move(cancel)) {}

// Gives one entry per call and none at the end. Entries already decoded go out first, and the
// network is read only when the decoder has none ready, so memory use follows the caller's pace.
asio::awaitable<std::optional<FileEntryDto>> PeerTreeStream::next() {
  if (!started_) {
    started_ = true;
    logPeerRequest(client_.container(), device_);
    const std::string pairId = pairIdOf(device_, favorite_);
    PeerRequest request = client_.baseRequest(device_, "GET", ApiRoute::fileTree,
                                              QueryItems{{std::string(wire::kPairId), pairId},
                                                         {std::string(wire::kRootId), rootId_},
                                                         {std::string(wire::kPath), path_}});
    request.cancel = cancel_;
    try {
      // This waits for the response head only; the entries arrive through the reads in the loop
      // below.
      stream_ = co_await client_.fileClient().open(std::move(request));
    } catch (const PeerRequestFailure& failure) {
      // Marks the stream as over, so a later call does not try to read from a stream that was
      // never opened.
      ended_ = true;
      throw toPeerApiError(failure);
    }
    buffer_.resize(kTreeReadPiece);
  }
  for (;;) {
    // Comes before the check for the end, so entries received before a break, a cancel or a bad
    // line still reach the caller.
    if (auto entry = decoder_.take()) co_return entry;
    if (ended_) {
      // A quiet end needs either a complete tree or a cancel by the caller. Anything else raises
      // an error, so that a cut-off listing is not mistaken for a whole folder.
      if (decoder_.complete() || (cancel_ && cancel_->isCancelled())) co_return std::nullopt;
      throw PeerApiError(std::string(clientcode::kIncompleteTree),
                         std::string(i18n::t().browser.directoryResponseIncomplete()));
    }
    std::size_t got = 0;
    try {
      got = co_await stream_->read(buffer_);
    } catch (const PeerRequestFailure& failure) {
      stream_.reset();
      ended_ = true;
      // A cancelled read is not an error: the loop goes round again, hands out what is already
      // decoded and then ends with none.
      if (cancel_ && cancel_->isCancelled()) continue;
      throw toPeerApiError(failure);
    }
    if (got == 0) {
      ended_ = true;
      stream_.reset();
      // Tells the decoder that no more bytes will come. The loop then goes round once more,
      // because an entry may be ready and completeness is judged only at the top.
      decoder_.finish();
      continue;
    }
    // Only the first `got` bytes are new; the rest of the buffer may still hold data from an
    // earlier read.
    decoder_.feed(std::span<const unsigned char>(buffer_.data(), got));
    if (decoder_.failed()) {
      // The entries before the failing line are handed out first; the rest is not read.
      stream_.reset();
      // With this set, the next rounds empty the decoder and then reach the completeness check
      // instead of reading from the released stream.
      ended_ = true;
    }
  }
}

}  // namespace qv
