/*
 * Sends HTTPS requests to peers over pooled connections, checks the peer's certificate while
 * connecting and turns transport errors into PeerRequestFailure. A request takes a Lease from the
 * client's Pool, sends over it, reads the reply head, then either collects the body or hands the
 * lease to a PeerReplyStream. Destroying the lease ends the exchange: the connection may be kept
 * for reuse if the body was read to its end, and is closed otherwise. The pool counts connections
 * per host, and requests over the limit queue until one is closed or kept. Nothing here locks, so
 * work on one pool must not run in parallel.
 */
#include "client/peer_http_clients.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>
#include <boost/system/system_error.hpp>
#include <cctype>
#include <deque>
#include <map>
#include <vector>

#include "platform/async/one_shot_event.hpp"
#include "platform/async/spawn.hpp"
#include "platform/http/errors.hpp"
#include "records/security_context.hpp"

namespace qv {

namespace {

using http::TransportError;
using http::TransportErrorKind;
using Steady = std::chrono::steady_clock;

std::string lowerCased(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because tolower is undefined for negative values, which a plain
  // char above 127 may have.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Runs `op` so that cancelling `token` cancels it; a token cancelled before fails at once.
template <class T>
asio::awaitable<T> underToken(const CancelTokenPtr& token, asio::awaitable<T> op) {
  if (!token) co_return co_await std::move(op);
  if (token->isCancelled()) throw TransportError(TransportErrorKind::canceled, token->reason());
  const auto executor = co_await asio::this_coro::executor;
  // Spawning op gives it a completion handler to which the token's slot can be bound; a plain
  // co_await would not connect it to the token. The result or exception comes back through
  // use_awaitable.
  co_return co_await asio::co_spawn(
      executor, std::move(op), asio::bind_cancellation_slot(token->slot(), asio::use_awaitable));
}

asio::awaitable<void> underToken(const CancelTokenPtr& token, asio::awaitable<void> op) {
  if (!token) {
    co_await std::move(op);
    co_return;
  }
  if (token->isCancelled()) throw TransportError(TransportErrorKind::canceled, token->reason());
  const auto executor = co_await asio::this_coro::executor;
  co_await asio::co_spawn(executor, std::move(op),
                          asio::bind_cancellation_slot(token->slot(), asio::use_awaitable));
}

// The one place where transport outcomes become request failures.
PeerRequestFailure failureOf(const TransportError& error, bool certificateRefused,
                             const CancelTokenPtr& token) {
  using K = PeerRequestFailureKind;
  // The token is asked first, because a cancelled operation may surface as another transport
  // error; the caller still gets a cancellation with the token's reason.
  if (token && token->isCancelled()) return PeerRequestFailure(K::cancelled, token->reason());
  switch (error.kind()) {
    case TransportErrorKind::connectTimeout:
      return PeerRequestFailure(K::connectionTimeout, error.what());
    case TransportErrorKind::sendTimeout:
      return PeerRequestFailure(K::sendTimeout, error.what());
    case TransportErrorKind::receiveTimeout:
      return PeerRequestFailure(K::receiveTimeout, error.what());
    // A handshake fails the same way whether our own check refused the certificate or something
    // else went wrong in TLS; the flag set by the check tells the two apart.
    case TransportErrorKind::tls:
      return PeerRequestFailure(certificateRefused ? K::badCertificate : K::connectionError,
                                error.what());
    case TransportErrorKind::canceled:
      return PeerRequestFailure(K::cancelled, error.what());
    case TransportErrorKind::refused:
    case TransportErrorKind::reset:
    case TransportErrorKind::network:
      return PeerRequestFailure(K::connectionError, error.what());
    case TransportErrorKind::protocol:
      return PeerRequestFailure(K::other, error.what());
  }
  return PeerRequestFailure(K::other, error.what());
}

// An empty body gives no value, JSON text gives the parsed value, and other text is kept as a JSON
// string. So {"a":1} becomes an object, 404 a number, and the word busy the string "busy".
std::optional<boost::json::value> decodeReplyBody(const std::string& body) {
  if (body.empty()) return std::nullopt;
  boost::system::error_code ec;
  auto value = boost::json::parse(body, ec);
  if (!ec) return value;
  return boost::json::value(boost::json::string(body));
}

}  // namespace

// --- Pool -------------------------------------------------------------------------------

struct PeerHttpClient::Pool : std::enable_shared_from_this<Pool> {
  struct Idle {
    // Stored with the connection because idle lists are found by pool key, while the count to
    // lower on closing is kept by host.
    std::string hostKey;
    std::unique_ptr<http::HttpsConnection> connection;
    Steady::time_point since;
  };

  Pool(asio::any_io_executor e, std::shared_ptr<asio::ssl::context> t)
      : executor(std::move(e)), tls(std::move(t)), sweepTimer(executor) {}

  asio::any_io_executor executor;
  std::shared_ptr<asio::ssl::context> tls;
  // A list in this map is never left empty: whoever removes the last entry erases the key too.
  // acquire() calls back() on a found list without checking, and sweep() takes an empty map to
  // mean that nothing is idle.
  std::map<std::string, std::vector<Idle>> idle;                             // by pool key
  // Counts connections being opened, leased and idle alike, so moving one between leased and idle
  // leaves the number unchanged.
  std::map<std::string, std::size_t> open;                                   // by host
  std::map<std::string, std::deque<std::shared_ptr<OneShotEvent>>> waiters;  // by host
  asio::steady_timer sweepTimer;
  // True while a sweep coroutine is running, so that at most one runs per pool.
  bool sweeping = false;

  // Must be called once for each counted connection that goes away. The count drops before the
  // wake, so the woken request finds the free place when it checks again.
  void closed(const std::string& hostKey) {
    if (--open[hostKey] == 0) open.erase(hostKey);
    wakeOne(hostKey);
  }
  // Wakes the longest waiting request only. The wake is a hint and reserves nothing; acquire()
  // checks the limit again afterwards.
  void wakeOne(const std::string& hostKey) {
    auto found = waiters.find(hostKey);
    if (found == waiters.end() || found->second.empty()) return;
    found->second.front()->set();
    found->second.pop_front();
  }
  void closeIdleWhere(const std::function<bool(const Idle&)>& which) {
    for (auto key = idle.begin(); key != idle.end();) {
      auto& list = key->second;
      for (auto it = list.begin(); it != list.end();) {
        if (which(*it)) {
          it->connection->close();
          // Copied because erase destroys the entry that holds the string, and closed() needs it
          // afterwards.
          const std::string host = it->hostKey;
          it = list.erase(it);
          closed(host);
        } else {
          ++it;
        }
      }
      key = list.empty() ? idle.erase(key) : std::next(key);
    }
  }
  // Also drops connections that are no longer open, however recently they were kept.
  void sweepExpired() {
    const auto limit = Steady::now() - kIdleConnectionLimit;
    closeIdleWhere([&](const Idle& i) { return i.since <= limit || !i.connection->isOpen(); });
  }
  // Closes the oldest idle connection of `hostKey` kept for another fingerprint.
  bool evictIdleOf(const std::string& hostKey) {
    Idle* oldest = nullptr;
    for (auto& [key, list] : idle) {
      for (auto& i : list) {
        if (i.hostKey == hostKey && (oldest == nullptr || i.since < oldest->since)) oldest = &i;
      }
    }
    if (oldest == nullptr) return false;
    // The connection's address identifies the single entry to close, so eviction goes through
    // closeIdleWhere and gets the same list cleanup and counting as expiry.
    const auto target = oldest->connection.get();
    closeIdleWhere([&](const Idle& i) { return i.connection.get() == target; });
    return true;
  }
  // Takes over a connection that is still counted as open. Waiters are woken although the count
  // stays the same, because an idle connection can be evicted to make room.
  void keepIdle(std::string poolKey, std::string hostKey,
                std::unique_ptr<http::HttpsConnection> connection) {
    idle[poolKey].push_back({std::move(hostKey), std::move(connection), Steady::now()});
    // Reads the key back from the stored entry, since the parameter was moved from on the line
    // before.
    wakeOne(idle[poolKey].back().hostKey);
    if (!sweeping) {
      sweeping = true;
      spawnDetached(executor, "sweep idle peer connections", sweep(weak_from_this()));
    }
  }
  // Holds only a weak reference between rounds, so the sweep does not keep a dropped pool alive.
  // It ends when the pool is gone or nothing is idle.
  static asio::awaitable<void> sweep(std::weak_ptr<Pool> weak) {
    for (;;) {
      auto pool = weak.lock();
      if (!pool) co_return;
      // The timer does not follow single connections. With a limit of L, one kept just after a
      // round starts is still younger than L at the next tick and may stay until the one after,
      // almost 2L, unless acquire() sweeps earlier.
      pool->sweepTimer.expires_after(kIdleConnectionLimit);
      auto& timer = pool->sweepTimer;
      // The strong reference must go before the wait. If the pool dies meanwhile, its timer is
      // destroyed and the wait completes with an error, which as_tuple returns instead of
      // throwing; the lock below then fails.
      pool.reset();
      co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      pool = weak.lock();
      if (!pool) co_return;
      pool->sweepExpired();
      if (pool->idle.empty()) {
        // Cleared so that the next keepIdle() starts a new sweep.
        pool->sweeping = false;
        co_return;
      }
    }
  }
};

// Owns one counted connection for one exchange. It holds the pool by shared_ptr, so the pool
// outlives its client until the last exchange has ended.
struct PeerReplyStream::Lease {
  std::shared_ptr<PeerHttpClient::Pool> pool;
  std::string hostKey;
  std::string poolKey;
  std::unique_ptr<http::HttpsConnection> connection;
  // Set when the connection came from the idle list; only such a connection entitles a request to
  // a second attempt.
  bool reused = false;
  // Stays false until the reply body has been read to its end. An exchange given up early
  // therefore closes its connection, and unread bytes cannot be taken for the next reply.
  bool reusable = false;

  ~Lease() {
    if (!connection) return;
    if (reusable && connection->canReuse()) {
      pool->keepIdle(poolKey, hostKey, std::move(connection));
    } else {
      connection->close();
      pool->closed(hostKey);
    }
  }
};

namespace {

using Lease = PeerReplyStream::Lease;

asio::awaitable<std::unique_ptr<Lease>> acquire(std::shared_ptr<PeerHttpClient::Pool> pool,
                                                std::string host, std::int64_t port,
                                                std::string poolKey, milliseconds connectLimit,
                                                http::CertificateCheck check) {
  const std::string hostKey = lowerCased(host);
  // Sweeping first keeps expired or closed connections from being handed out below.
  pool->sweepExpired();
  if (auto found = pool->idle.find(poolKey); found != pool->idle.end()) {
    // Takes the most recently kept connection. The open count is not touched, because idle
    // connections are already in it.
    auto idle = std::move(found->second.back());
    found->second.pop_back();
    if (found->second.empty()) pool->idle.erase(found);
    auto lease = std::make_unique<Lease>();
    lease->pool = pool;
    lease->hostKey = hostKey;
    lease->poolKey = poolKey;
    lease->connection = std::move(idle.connection);
    lease->reused = true;
    co_return lease;
  }
  // Rechecked after each wake or eviction, since another request may have taken the place
  // meanwhile. If the limit were 2, with one connection leased and one idle, evicting the idle one
  // lowers the count to 1 and the loop ends without waiting.
  while (pool->open[hostKey] >= kMaxConnectionsPerHost) {
    if (pool->evictIdleOf(hostKey)) continue;
    auto woken = std::make_shared<OneShotEvent>(pool->executor);
    pool->waiters[hostKey].push_back(woken);
    try {
      co_await woken->wait();
    } catch (const boost::system::system_error&) {
      // A cancelled request must leave the queue, or a later wake would be spent on it while
      // another request goes on waiting.
      std::erase(pool->waiters[hostKey], woken);
      throw TransportError(TransportErrorKind::canceled, "Request canceled");
    }
  }
  // Counted before connect() suspends, so that requests arriving meanwhile see the place as taken.
  ++pool->open[hostKey];
  auto lease = std::make_unique<Lease>();
  lease->pool = pool;
  lease->hostKey = hostKey;
  lease->poolKey = poolKey;
  // The lease owns the connection before connecting starts, so a failed or cancelled connect gives
  // the place back through the lease's destructor.
  lease->connection = std::make_unique<http::HttpsConnection>(pool->executor, pool->tls);
  co_await lease->connection->connect(host, static_cast<std::uint16_t>(port), connectLimit,
                                      std::move(check));
  co_return lease;
}

}  // namespace

// --- PeerReplyStream --------------------------------------------------------------------

PeerReplyStream::PeerReplyStream(std::unique_ptr<Lease> lease, http::ClientResponseHead head,
                                 std::optional<milliseconds> receiveLimit, CancelTokenPtr cancel)
    : lease_(std::move(lease)),
      head_(std::move(head)),
      receiveLimit_(receiveLimit),
      cancel_(std::move(cancel)) {}

// Defined here, where Lease is a complete type, as the unique_ptr to it requires.
PeerReplyStream::~PeerReplyStream() = default;

// Before the end of the body this closes the connection; after the end the lease is already gone
// and nothing happens.
void PeerReplyStream::release() {
  lease_.reset();
}

asio::awaitable<std::size_t> PeerReplyStream::read(std::span<unsigned char> into) {
  // Once the end was seen, further reads keep returning 0. An empty buffer also returns 0, but
  // without ending the stream.
  if (ended_ || into.empty()) co_return 0;
  if (!lease_) throw PeerRequestFailure(PeerRequestFailureKind::other, "Reply stream released");
  std::size_t got = 0;
  try {
    got = co_await underToken(cancel_, lease_->connection->readBody(into, receiveLimit_));
  } catch (const TransportError& error) {
    lease_.reset();
    throw failureOf(error, false, cancel_);
  }
  // Zero bytes mean the body is complete, so the connection goes back to the pool now and does not
  // wait for the stream's destruction. If the token was cancelled by then, it is closed instead.
  if (got == 0) {
    ended_ = true;
    lease_->reusable = !(cancel_ && cancel_->isCancelled());
    lease_.reset();
  }
  co_return got;
}

// --- PeerHttpClient ---------------------------------------------------------------------

PeerHttpClient::PeerHttpClient(PeerClientLimits limits,
                               std::shared_ptr<const http::TlsIdentity> identity,
                               std::shared_ptr<CertificatePinRegistry> registry, bool requirePin)
    : limits_(limits),
      identity_(std::move(identity)),
      registry_(std::move(registry)),
      requirePin_(requirePin) {}

// Closes idle connections only. Exchanges still running hold the pool through their leases and can
// finish.
PeerHttpClient::~PeerHttpClient() {
  if (pool_) pool_->closeIdleWhere([](const Pool::Idle&) { return true; });
}

// Counts idle and leased connections of the host on all its ports, because the limit is per host;
// the port is ignored.
std::size_t PeerHttpClient::connectionCount(std::string_view host, std::int64_t) const {
  if (!pool_) return 0;
  const auto found = pool_->open.find(lowerCased(host));
  return found == pool_->open.end() ? 0 : found->second;
}

std::size_t PeerHttpClient::idleCount(std::string_view host, std::int64_t port) const {
  if (!pool_) return 0;
  // The bar ends the host and port part, so a longer key that merely begins the same way does not
  // match. Whatever follows it, the fingerprint, is ignored.
  const std::string prefix = hostPortKey(host, port) + "|";
  std::size_t count = 0;
  for (const auto& [key, list] : pool_->idle) {
    if (key.starts_with(prefix)) count += list.size();
  }
  return count;
}

namespace {

// An exchange whose reply head has arrived while its body is still unread on the leased
// connection.
struct Started {
  std::unique_ptr<Lease> lease;
  http::ClientResponseHead head;
};

}  // namespace

// Gets a connection, sends the request and reads the reply head, whatever its status. With
// requirePin, a request without an expected fingerprint fails before any connection is made.
static asio::awaitable<Started> startExchange(std::shared_ptr<PeerHttpClient::Pool> pool,
                                              const PeerClientLimits& limits,
                                              std::shared_ptr<CertificatePinRegistry> registry,
                                              bool requirePin, PeerRequest& request) {
  const std::string key = hostPortKey(request.host, request.port);
  if (requirePin && !request.expectedFingerprint) {
    throw PeerRequestFailure(PeerRequestFailureKind::badCertificate,
                             "No expected certificate for " + key);
  }
  std::optional<std::string> expected;
  if (request.expectedFingerprint) expected = lowerCased(*request.expectedFingerprint);
  // The fingerprint is part of the key because a kept connection is reused without checking its
  // certificate again. For host key K, requests expecting ab12 share "K|ab12", and those without a
  // fingerprint share "K|".
  const std::string poolKey = key + "|" + expected.value_or("");
  // Shared, because the check is copied into acquire() while the catch block below still has to
  // read the result.
  auto refused = std::make_shared<bool>(false);
  http::CertificateCheck check = [registry, host = request.host, port = request.port, expected,
                                  refused](std::span<const unsigned char> der) {
    // The registry is asked even when a fingerprint is given; then both must accept the
    // certificate.
    bool accepted = registry->verifyPeerCertificate(der, host, port);
    if (expected) accepted = accepted && certificateFingerprintHex(der) == *expected;
    *refused = !accepted;
    return accepted;
  };
  const milliseconds sendLimit = limits.send.value_or(limits.connect);
  for (int attempt = 0;; ++attempt) {
    std::unique_ptr<Lease> lease;
    try {
      lease = co_await underToken(request.cancel, acquire(pool, request.host, request.port, poolKey,
                                                          limits.connect, check));
    } catch (const TransportError& error) {
      throw failureOf(error, *refused, request.cancel);
    }
    try {
      http::ClientRequest head;
      // The fields are copied, not moved, so that a second attempt still has the whole request.
      head.method = request.method;
      head.target = request.target;
      head.headers = request.headers;
      // A producer takes precedence over request.body, which is then not sent.
      if (request.producer) {
        co_await underToken(request.cancel, lease->connection->sendStreamed(
                                                std::move(head), request.streamedLength,
                                                request.producer, sendLimit, request.progress));
      } else {
        const std::span<const unsigned char> body(
            reinterpret_cast<const unsigned char*>(request.body.data()), request.body.size());
        co_await underToken(request.cancel,
                            lease->connection->send(std::move(head), body, sendLimit));
      }
      auto reply = co_await underToken(request.cancel, lease->connection->readHead(limits.receive));
      co_return Started{std::move(lease), std::move(reply)};
    } catch (const TransportError& error) {
      // A kept connection the server has meanwhile closed: once more on a new one.
      const bool stale = lease->reused && error.kind() == TransportErrorKind::reset;
      // Released before trying again, so that this request does not hold one place while it waits
      // for another. The stale test has to come first because it reads the lease.
      lease.reset();
      // One retry at most, and none for a producer, whose bytes may already have been consumed and
      // cannot be replayed from here.
      if (stale && attempt == 0 && !request.producer &&
          !(request.cancel && request.cancel->isCancelled())) {
        continue;
      }
      throw failureOf(error, false, request.cancel);
    }
  }
}

// Reads the body of a reply outside 200-299 and fails with it.
static asio::awaitable<void> failWithStatus(Started& started, const PeerClientLimits& limits,
                                            const CancelTokenPtr& cancel) {
  std::string body;
  try {
    // Reading the body to its end serves the error details and also lets the connection be reused.
    body = co_await underToken(
        cancel, started.lease->connection->readBodyAll(kMaxWholeReplyBytes, limits.receive));
    started.lease->reusable = true;
  } catch (const TransportError&) {
    // A failed read must not hide the status: the failure is still badStatus, only without a body,
    // and the unfinished connection gets closed.
    body.clear();
  }
  started.lease.reset();
  const int status = started.head.status;
  throw PeerRequestFailure(PeerRequestFailureKind::badStatus,
                           "HTTP status " + std::to_string(status) +
                               (started.head.reason.empty() ? "" : " " + started.head.reason),
                           status, decodeReplyBody(body));
}

// Starts the exchange; a reply outside 2xx fails with its status.
static asio::awaitable<Started> startAccepted(std::shared_ptr<PeerHttpClient::Pool> pool,
                                              const PeerClientLimits& limits,
                                              std::shared_ptr<CertificatePinRegistry> registry,
                                              bool requirePin, PeerRequest& request) {
  Started started =
      co_await startExchange(std::move(pool), limits, std::move(registry), requirePin, request);
  if (started.head.status < 200 || started.head.status > 299) {
    co_await failWithStatus(started, limits, request.cancel);
  }
  co_return started;
}

// Created on first use because the executor is known only inside a running coroutine. Requests
// sent later use this same pool and executor.
asio::awaitable<std::shared_ptr<PeerHttpClient::Pool>> PeerHttpClient::ensurePool() {
  if (!pool_) {
    pool_ = std::make_shared<Pool>(co_await asio::this_coro::executor,
                                   http::makeClientTlsContext(identity_.get()));
  }
  co_return pool_;
}

asio::awaitable<PeerReply> PeerHttpClient::send(PeerRequest request) {
  auto pool = co_await ensurePool();
  Started started = co_await startAccepted(pool, limits_, registry_, requirePin_, request);
  PeerReply reply;
  reply.status = started.head.status;
  reply.headers = started.head.headers;
  try {
    // The body is bounded by kMaxWholeReplyBytes; larger replies belong in open(), which reads in
    // pieces.
    reply.body = co_await underToken(request.cancel, started.lease->connection->readBodyAll(
                                                         kMaxWholeReplyBytes, limits_.receive));
  } catch (const TransportError& error) {
    started.lease.reset();
    throw failureOf(error, false, request.cancel);
  }
  // Set only after the complete body has arrived; the lease then returns the connection when it
  // goes out of scope.
  started.lease->reusable = true;
  co_return reply;
}

// Returns once an accepted reply head is there. The lease moves into the stream, so the connection
// keeps counting against the host's limit until the stream ends, fails or is released.
asio::awaitable<std::unique_ptr<PeerReplyStream>> PeerHttpClient::open(PeerRequest request) {
  auto pool = co_await ensurePool();
  Started started = co_await startAccepted(pool, limits_, registry_, requirePin_, request);
  co_return std::make_unique<PeerReplyStream>(std::move(started.lease), std::move(started.head),
                                              limits_.receive, request.cancel);
}

// --- Construction -----------------------------------------------------------------------

std::shared_ptr<PeerHttpClient> createPeerHttpClient(
    milliseconds connectLimit, std::shared_ptr<const http::TlsIdentity> identity,
    std::shared_ptr<CertificatePinRegistry> registry, std::optional<milliseconds> receiveLimit,
    std::optional<milliseconds> sendLimit, bool requirePin) {
  // Without a send limit the connect limit applies to sending too, while a missing receive limit
  // stays missing.
  return std::make_shared<PeerHttpClient>(
      PeerClientLimits{connectLimit, sendLimit.value_or(connectLimit), receiveLimit},
      std::move(identity), std::move(registry), requirePin);
}

std::shared_ptr<const http::TlsIdentity> peerIdentityFromStored(const std::string& certificate,
                                                                const std::string& privateKey) {
  auto identity = std::make_shared<http::TlsIdentity>();
  identity->certificate = certificatePem(certificate);
  identity->privateKey = privateKeyPem(privateKey);
  return identity;
}

// The three clients share identity and registry, but each has its own pool, so the per-host limit
// applies to each client separately.
PeerHttpClients makePeerHttpClients(std::shared_ptr<const http::TlsIdentity> identity,
                                    std::shared_ptr<CertificatePinRegistry> registry) {
  PeerHttpClients clients;
  clients.probe = createPeerHttpClient(kProbeClientLimits.connect, identity, registry,
                                       kProbeClientLimits.receive, kProbeClientLimits.send);
  // Pairing and file requests always go to a device whose fingerprint is known.
  clients.pairing =
      createPeerHttpClient(kPairingClientLimits.connect, identity, registry,
                           kPairingClientLimits.receive, kPairingClientLimits.send, true);
  clients.file = createPeerHttpClient(kFileClientLimits.connect, identity, registry,
                                      kFileClientLimits.receive, kFileClientLimits.send, true);
  return clients;
}

namespace {

// The aliasing constructor with an empty owner gives a pointer that never deletes the registry and
// does not extend its life, so the container has to outlive the clients using it.
std::shared_ptr<CertificatePinRegistry> sharedRegistry(ProviderContainer& container) {
  // The container owns the registry for the application's life; share it without a copy.
  return std::shared_ptr<CertificatePinRegistry>(std::shared_ptr<void>(),
                                                 &container.read(certificatePinsProvider));
}

}  // namespace

PeerHttpClientsHolder::PeerHttpClientsHolder(ProviderContainer& container) {
  auto& security = container.read(securityContextProvider);
  auto registry = sharedRegistry(container);
  const auto& stored = security.state();
  clients_ =
      makePeerHttpClients(peerIdentityFromStored(stored.certificate, stored.privateKey), registry);
  // A change of the stored security context replaces all three clients. The new ones start with
  // empty pools, so their requests never reuse a connection opened with the previous certificate.
  watch_ = security.watch([this, registry](const StoredSecurityContext& next) {
    clients_ =
        makePeerHttpClients(peerIdentityFromStored(next.certificate, next.privateKey), registry);
  });
}

const Provider<PeerHttpClientsHolder> peerHttpProvider{
    "peerHttpProvider", [](ProviderContainer& container) {
      return std::make_shared<PeerHttpClientsHolder>(container);
    }};

}  // namespace qv
