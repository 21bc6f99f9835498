#pragma once
// The HTTPS clients that talk to other devices. Each presents this device's certificate,
// trusts no authority and judges every server certificate by the pin registry; file and
// pairing requests also name the fingerprint they expect, which is checked on the very
// connection that carries them, and pooled connections are kept apart by that fingerprint.
// Connections are pooled per host, port and expected fingerprint: at most 6 per host,
// idle ones closed after 15 s.

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "client/cancel_token.hpp"
#include "client/certificate_pins.hpp"
#include "platform/http/client.hpp"
#include "platform/http/headers.hpp"
#include "platform/http/tls_context.hpp"
#include "platform/state/provider_container.hpp"
#include "platform/state/state_notifier.hpp"

namespace qv {

namespace asio = boost::asio;
using std::chrono::milliseconds;

inline constexpr std::size_t kMaxConnectionsPerHost = 6;
inline constexpr std::chrono::seconds kIdleConnectionLimit{15};
// Whole replies (JSON bodies, error replies) larger than this fail; listings stay far below.
inline constexpr std::size_t kMaxWholeReplyBytes = 64 * 1024 * 1024;

struct PeerClientLimits {
  milliseconds connect;
  std::optional<milliseconds> send;     // none: the connect limit
  std::optional<milliseconds> receive;  // none: no limit
};

inline constexpr PeerClientLimits kProbeClientLimits{milliseconds(2000), milliseconds(2000),
                                                     milliseconds(2000)};
inline constexpr PeerClientLimits kPairingClientLimits{milliseconds(5000), milliseconds(30000),
                                                       milliseconds(360000)};
inline constexpr PeerClientLimits kFileClientLimits{
    milliseconds(5000), milliseconds(std::chrono::hours(24 * 30)), milliseconds(120000)};

enum class PeerRequestFailureKind {
  connectionTimeout,
  sendTimeout,
  receiveTimeout,
  badCertificate,
  badStatus,
  cancelled,
  connectionError,
  other,
};

// A failed request: what went wrong, and the reply when one arrived (status outside
// 200-299, its body decoded as JSON where possible, else kept as a JSON string).
class PeerRequestFailure : public std::runtime_error {
 public:
  PeerRequestFailure(PeerRequestFailureKind kind, const std::string& description,
                     std::optional<int> status = std::nullopt,
                     std::optional<boost::json::value> body = std::nullopt)
      : std::runtime_error(description), kind_(kind), status_(status), body_(std::move(body)) {}
  PeerRequestFailureKind kind() const { return kind_; }
  std::optional<int> status() const { return status_; }
  const std::optional<boost::json::value>& body() const { return body_; }

 private:
  PeerRequestFailureKind kind_;
  std::optional<int> status_;
  std::optional<boost::json::value> body_;
};

struct PeerRequest {
  std::string method = "GET";
  std::string host;
  std::int64_t port = 0;
  std::string target = "/";  // path and query, encoded
  http::Headers headers;
  std::string body;  // a whole body; ignored when `producer` is set
  // A streamed body of exactly `streamedLength` bytes.
  http::BodyProducer producer;
  std::uint64_t streamedLength = 0;
  http::SendProgress progress;
  // The fingerprint the server must present; required by clients made with requirePin.
  std::optional<std::string> expectedFingerprint;
  CancelTokenPtr cancel;
};

struct PeerReply {
  int status = 0;
  http::Headers headers;
  std::string body;
  std::optional<std::string_view> header(std::string_view name) const {
    return http::findHeader(headers, name);
  }
};

class PeerHttpClient;

// A reply whose body is read in pieces. The connection goes back to the pool only when the
// body was read to its end without a cancel; dropping the stream early closes it.
class PeerReplyStream {
 public:
  struct Lease;
  PeerReplyStream(std::unique_ptr<Lease> lease, http::ClientResponseHead head,
                  std::optional<milliseconds> receiveLimit, CancelTokenPtr cancel);
  ~PeerReplyStream();
  PeerReplyStream(const PeerReplyStream&) = delete;
  PeerReplyStream& operator=(const PeerReplyStream&) = delete;

  int status() const { return head_.status; }
  const http::ClientResponseHead& head() const { return head_; }
  // The next bytes, 0 at the end. Throws PeerRequestFailure (receive timeout, cancel,
  // broken connection).
  asio::awaitable<std::size_t> read(std::span<unsigned char> into);
  bool ended() const { return ended_; }
  // Stops reading; the connection is closed.
  void release();

 private:
  std::unique_ptr<Lease> lease_;
  http::ClientResponseHead head_;
  std::optional<milliseconds> receiveLimit_;
  CancelTokenPtr cancel_;
  bool ended_ = false;
};

class PeerHttpClient {
 public:
  // `identity` null: no client certificate. `requirePin`: requests without an expected
  // fingerprint fail before anything is sent.
  PeerHttpClient(PeerClientLimits limits, std::shared_ptr<const http::TlsIdentity> identity,
                 std::shared_ptr<CertificatePinRegistry> registry, bool requirePin);
  ~PeerHttpClient();
  PeerHttpClient(const PeerHttpClient&) = delete;
  PeerHttpClient& operator=(const PeerHttpClient&) = delete;

  // Sends the request and reads the whole reply. A status outside 200-299 fails with
  // kind badStatus and the reply attached.
  asio::awaitable<PeerReply> send(PeerRequest request);
  // Sends the request and reads the reply head; the body is left to the stream. A status
  // outside 200-299 fails as in send (its body read whole).
  asio::awaitable<std::unique_ptr<PeerReplyStream>> open(PeerRequest request);

  const PeerClientLimits& limits() const { return limits_; }
  // Connections to host and port: open in total, and idle in the pool.
  std::size_t connectionCount(std::string_view host, std::int64_t port) const;
  std::size_t idleCount(std::string_view host, std::int64_t port) const;

  struct Pool;

 private:
  // The pool, made on the first request on the caller's executor.
  asio::awaitable<std::shared_ptr<Pool>> ensurePool();

  PeerClientLimits limits_;
  std::shared_ptr<const http::TlsIdentity> identity_;
  std::shared_ptr<CertificatePinRegistry> registry_;
  bool requirePin_;
  std::shared_ptr<Pool> pool_;  // made on the first request
};

// The three clients of the application, each made by createPeerHttpClient.
struct PeerHttpClients {
  std::shared_ptr<PeerHttpClient> probe;
  std::shared_ptr<PeerHttpClient> pairing;
  std::shared_ptr<PeerHttpClient> file;
};

std::shared_ptr<PeerHttpClient> createPeerHttpClient(
    milliseconds connectLimit, std::shared_ptr<const http::TlsIdentity> identity,
    std::shared_ptr<CertificatePinRegistry> registry,
    std::optional<milliseconds> receiveLimit = std::nullopt,
    std::optional<milliseconds> sendLimit = std::nullopt, bool requirePin = false);

// The TLS identity of the stored context (base64 bodies turned into PEM).
std::shared_ptr<const http::TlsIdentity> peerIdentityFromStored(const std::string& certificate,
                                                                const std::string& privateKey);

PeerHttpClients makePeerHttpClients(std::shared_ptr<const http::TlsIdentity> identity,
                                    std::shared_ptr<CertificatePinRegistry> registry);

// The current client set; rebuilt whenever the security context is replaced (the pin
// registry stays the same).
class PeerHttpClientsHolder {
 public:
  explicit PeerHttpClientsHolder(ProviderContainer& container);
  // A fixed set (tests, the single-instance request).
  explicit PeerHttpClientsHolder(PeerHttpClients clients) : clients_(std::move(clients)) {}
  const PeerHttpClients& current() const { return clients_; }
  void replace(PeerHttpClients clients) { clients_ = std::move(clients); }

 private:
  PeerHttpClients clients_;
  Subscription watch_;
};

extern const Provider<PeerHttpClientsHolder> peerHttpProvider;

}  // namespace qv
