// Server and client over loopback TLS.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/async/spawn.hpp"
#include "platform/http/client.hpp"
#include "platform/http/errors.hpp"
#include "platform/http/serve_connection.hpp"
#include "platform/http/server.hpp"
#include "platform/http/testing/test_tls.hpp"

namespace qv::http {
namespace {

using namespace std::chrono_literals;
using testing::clientIdentity;
using testing::runTask;
using testing::serverIdentity;
using testing::settle;
using tcp = asio::ip::tcp;

// Buffer size for the large streams. The 256 MiB total is exactly 1024 of these, which the
// download handler relies on.
constexpr std::size_t kPiece = 256 * 1024;

#if defined(__SANITIZE_ADDRESS__)
// The `__has_feature` call sits in a nested #if because a preprocessor that lacks it could not
// parse it within a joint condition.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Everything is copied out of the connection, so a reply stays readable after the next exchange.
struct Reply {
  int status = 0;
  ClientResponseHead head;
  std::string body;
};

// `body` is taken by value because `send` gets only a span of it, and the coroutine frame keeps
// those bytes alive until the send is over. Only the connection is a reference, so it must outlive
// the task. An error status is returned like any other; transport failures throw.
asio::awaitable<Reply> exchange(HttpsConnection& connection, std::string method, std::string target,
                                std::string body = {}) {
  ClientRequest request{std::move(method), std::move(target), {}};
  co_await connection.send(
      request, std::span(reinterpret_cast<const unsigned char*>(body.data()), body.size()), 5s);
  Reply reply;
  reply.head = co_await connection.readHead(5s);
  reply.status = reply.head.status;
  reply.body = co_await connection.readBodyAll(1 << 20, 5s);
  co_return reply;
}

// The method keeps its default, which the routes registered with `get` answer.
ClientRequest get(std::string target) {
  ClientRequest request;
  request.target = std::move(target);
  return request;
}

// Byte i of the test streams.
unsigned char patternByte(std::uint64_t i) {
  // The i / 251 term breaks the 256-byte period that i * 7 has alone. Byte 0 is 0, but byte 256 is
  // (1792 + 1) & 0xff = 1, so data shifted by one such block does not pass as intact.
  return static_cast<unsigned char>((i * 7 + i / 251) & 0xff);
}

// `offset` is the position in the whole stream, so sender and receiver may cut it into different
// pieces and still agree on each byte.
void fillPattern(std::span<unsigned char> into, std::uint64_t offset) {
  for (std::size_t i = 0; i < into.size(); ++i) into[i] = patternByte(offset + i);
}

// The caller advances `offset` by the bytes already checked. An empty span matches.
bool matchesPattern(std::span<const unsigned char> bytes, std::uint64_t offset) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != patternByte(offset + i)) return false;
  }
  return true;
}

// This is the high-water mark of the whole process, in KiB on Linux. It does not fall when memory
// is freed, so only the difference between two calls says anything about the work in between.
long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Server, client and handlers share one io_context, which moves only while a test drives it
// through `run` or `settle`. Handlers can therefore report through plain locals captured by
// reference, as long as those outlive the coroutines using them.
class HttpsTest : public ::testing::Test {
 protected:
  // The server is built but not started here, so a test can add its own routes before it calls
  // `start`.
  void SetUp() override {
    router_->get("/whoami", [](Request& req, Response& res) -> asio::awaitable<void> {
      const auto& cert = req.peerCertificate();
      // g++ 12 destroys temporaries of a conditional inside a co_await expression twice;
      // build the text first.
      const std::string who = cert ? sha1Fingerprint(*cert) : std::string("none");
      const std::string text = who + " " + req.remoteAddress();
      co_await res.send(200, text);
    });
    // Answers the raw query's size, then each value of `k` after a bar, so an empty value still
    // shows as a trailing bar.
    router_->get("/query", [](Request& req, Response& res) -> asio::awaitable<void> {
      std::string out = std::to_string(req.rawQuery().size());
      for (const auto& value : req.query().getAll("k")) out += "|" + value;
      co_await res.send(200, out);
    });
    server_ = std::make_unique<Server>(io_.get_executor(),
                                       makeServerTlsContext(serverIdentity().bodies), router_);
  }

  // Port 0 lets the system pick a free port, which `connect` then asks the server for. Test runs
  // side by side do not collide.
  void start() { server_->start("127.0.0.1", 0); }

  // A null `identity` connects without a client certificate. The coroutine starts only when
  // awaited or run, so the identity behind the pointer must still exist then.
  asio::awaitable<std::unique_ptr<HttpsConnection>> connect(
      const TlsIdentity* identity = &clientIdentity().pem, CertificateCheck check = {}) {
    auto connection =
        std::make_unique<HttpsConnection>(io_.get_executor(), makeClientTlsContext(identity));
    co_await connection->connect("127.0.0.1", server_->port(), 5s, std::move(check));
    co_return connection;
  }

  template <class T>
  T run(asio::awaitable<T> task) {
    return runTask(io_, std::move(task));
  }
  void run(asio::awaitable<void> task) { runTask(io_, std::move(task)); }

  // Members are destroyed in reverse order: the server goes first, then the router, and the
  // io_context that their sockets and coroutines depend on goes last.
  asio::io_context io_;
  std::shared_ptr<Router> router_ = std::make_shared<Router>();
  std::unique_ptr<Server> server_;
};

TEST_F(HttpsTest, ServesRoutesOnKeptAliveConnectionsAndShowsEachSidesCertificate) {
  start();
  std::string seenServer;
  // The check runs during the handshake, and `run` returns only after that, so capturing the local
  // by reference holds. It gets the certificate as DER, which is hashed and compared with the
  // known fingerprint.
  auto connection = run(connect(&clientIdentity().pem, [&](std::span<const unsigned char> der) {
    seenServer = sha1Fingerprint(der);
    return true;
  }));
  EXPECT_EQ(seenServer, serverIdentity().fingerprint);
  EXPECT_EQ(sha1Fingerprint(*connection->serverCertificate()), serverIdentity().fingerprint);

  Reply reply = run(exchange(*connection, "GET", "/whoami"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, clientIdentity().fingerprint + " 127.0.0.1");
  EXPECT_TRUE(connection->canReuse());

  // The path exists only for GET. Another method is answered as an unknown route, with 404, and
  // the connection stays usable for the requests below.
  reply = run(exchange(*connection, "POST", "/whoami"));
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, "Route not found");
  EXPECT_EQ(reply.head.header("content-type"), "text/plain; charset=utf-8");

  reply = run(exchange(*connection, "HEAD", "/whoami"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.head.contentLength, clientIdentity().fingerprint.size() + 10);
  EXPECT_EQ(reply.body, "");

  // The 14 is "k=a%2Bb+c&k=", 12 characters, plus "&k", 2 more. %2B decodes to a plus and a bare
  // plus to a space, and the last `k` has no value, hence the closing bar.
  const std::string longValue(9000, 'x');
  reply = run(exchange(*connection, "GET", "/query?k=a%2Bb+c&k=" + longValue + "&k"));
  // Compared inside EXPECT_TRUE so that a failure prints 40 characters and not two strings of
  // 9000.
  EXPECT_TRUE(reply.body == std::to_string(9000 + 14) + "|a+b c|" + longValue + "|")
      << reply.body.substr(0, 40);
  EXPECT_TRUE(connection->canReuse());
  // A count of one shows that the four exchanges went over a single connection.
  EXPECT_EQ(server_->openConnections(), 1u);

  // A client without a certificate reaches the routes; the handler sees none.
  auto anonymous = run(connect(nullptr));
  EXPECT_EQ(run(exchange(*anonymous, "GET", "/whoami")).body, "none 127.0.0.1");
}

TEST_F(HttpsTest, RefusedServerCertificateEndsTheHandshakeBeforeAnyRequest) {
  int requests = 0;
  router_->get("/count", [&](Request&, Response& res) -> asio::awaitable<void> {
    ++requests;
    co_await res.send(200, "counted");
  });
  start();
  try {
    run(connect(&clientIdentity().pem, [](std::span<const unsigned char>) { return false; }));
    FAIL() << "the refused certificate was accepted";
  } catch (const TransportError& e) {
    EXPECT_EQ(e.kind(), TransportErrorKind::tls) << e.what();
  }
  // The refusal is seen by the client first. The wait gives the server time to run a handler if a
  // request had got through, so the zero below means something.
  settle(io_, 100ms);
  EXPECT_EQ(requests, 0);

  // Pinning by fingerprint, the way the peer clients use the check.
  const std::string expected = serverIdentity().fingerprint;
  auto pinned = run(connect(&clientIdentity().pem, [&](std::span<const unsigned char> der) {
    return sha1Fingerprint(der) == expected;
  }));
  // The same server answers a client whose check passes, so the earlier zero came from the refusal
  // and not from a dead route.
  EXPECT_EQ(run(exchange(*pinned, "GET", "/count")).body, "counted");
  EXPECT_EQ(requests, 1);
}

TEST_F(HttpsTest, StreamsHundredsOfMebibytesBothWaysThroughBoundedBuffers) {
  constexpr std::uint64_t kTotal = 256ull * 1024 * 1024;
  std::uint64_t uploadChecked = 0;
  bool uploadIntact = true;
  std::size_t largestPiece = 0;
  router_->post("/upload", [&](Request& req, Response& res) -> asio::awaitable<void> {
    std::vector<unsigned char> piece(kPiece);
    for (;;) {
      // `uploadChecked` serves as both the byte count and the pattern offset, so a lost, repeated
      // or reordered piece breaks the match from that point on.
      const std::size_t n = co_await req.body().read(piece);
      if (n == 0) break;
      largestPiece = std::max(largestPiece, n);
      uploadIntact = uploadIntact && matchesPattern(std::span(piece.data(), n), uploadChecked);
      uploadChecked += n;
    }
    co_await res.send(200, std::to_string(uploadChecked));
  });
  router_->get("/download", [&](Request&, Response& res) -> asio::awaitable<void> {
    std::vector<unsigned char> piece(kPiece);
    co_await res.writeHead(200, kTotal);
    // Whole pieces only are written, so the declared length is met exactly because `kTotal` is a
    // multiple of the piece size. Another size would overrun it on the last turn.
    for (std::uint64_t sent = 0; sent < kTotal; sent += piece.size()) {
      fillPattern(piece, sent);
      co_await res.write(piece);
    }
    co_await res.finish();
  });
  start();
  // Taken once the server is up but before any traffic. Holding one whole stream would add 256
  // MiB, four times the 64 MiB allowed below.
  const long rssBefore = peakRssKiB();
  auto connection = run(connect());

  // The closure must live as long as the coroutine, which reaches its captures through it. It is a
  // temporary that dies at the end of this statement, by which time `run` has finished the task.
  // Splitting the statement in two would leave the captures dangling.
  run([&]() -> asio::awaitable<void> {
    const ClientRequest upload{"POST", "/upload", {}};
    std::uint64_t produced = 0;
    co_await connection->sendStreamed(
        upload, kTotal,
        [&](std::span<unsigned char> into) -> asio::awaitable<std::size_t> {
          // The last request for data may offer more room than is left, so the count is clamped to
          // keep the upload at the declared length.
          const std::size_t n =
              static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), kTotal - produced));
          fillPattern(into.first(n), produced);
          produced += n;
          co_return n;
        },
        60s);
    const auto head = co_await connection->readHead(60s);
    EXPECT_EQ(head.status, 200);
    // (co_await stays out of assertion macros: g++ 12 mishandles its temporaries there.)
    const std::string answer = co_await connection->readBodyAll(100, 5s);
    EXPECT_EQ(answer, std::to_string(kTotal));
  }());
  EXPECT_EQ(uploadChecked, kTotal);
  EXPECT_TRUE(uploadIntact);
  EXPECT_LE(largestPiece, kPiece);

  std::uint64_t received = 0;
  bool downloadIntact = true;
  run([&]() -> asio::awaitable<void> {
    co_await connection->send(get("/download"), {}, 5s);
    const auto head = co_await connection->readHead(5s);
    EXPECT_EQ(head.contentLength, kTotal);
    std::vector<unsigned char> piece(kPiece);
    // Reading piece by piece keeps the client's memory bounded too, which the figure below needs
    // because both ends live in this process.
    for (;;) {
      const std::size_t n = co_await connection->readBody(piece, 10s);
      if (n == 0) break;
      downloadIntact = downloadIntact && matchesPattern(std::span(piece.data(), n), received);
      received += n;
    }
  }());
  EXPECT_EQ(received, kTotal);
  EXPECT_TRUE(downloadIntact);
  EXPECT_TRUE(connection->canReuse());
  // 512 MiB went through; the process grew by far less than one stream. (AddressSanitizer
  // keeps freed memory in quarantine, so the figure means nothing there.)
  if (!kAddressSanitizer) {
    EXPECT_LT(peakRssKiB() - rssBefore, 64 * 1024);
  }
}

// Polls until `value` stops changing (or a bound passes) and answers it.
std::uint64_t settledValue(asio::io_context& io, const std::uint64_t& value) {
  // The start value differs from any real count, so at least one sample is taken. Counts of 0, 3
  // MiB and 3 MiB, sampled 200 ms apart, end the loop on the third. A hundred turns cap it at
  // about 20 seconds. `value` is a reference because a handler changes it during `settle`.
  std::uint64_t last = ~0ull;
  for (int i = 0; i < 100 && last != value; ++i) {
    last = value;
    settle(io, 200ms);
  }
  return value;
}

TEST_F(HttpsTest, WritesAndBodyPullsArePacedByThePeer) {
  // 1 TiB is declared and never reached, so the transfers can end only by the peer leaving.
  constexpr std::uint64_t kUnbounded = 1ull << 40;
  constexpr std::uint64_t kBound = 64ull * 1024 * 1024;  // well past socket and TLS buffers
  std::uint64_t written = 0;
  bool sawClientGone = false;
  router_->get("/flood", [&](Request&, Response& res) -> asio::awaitable<void> {
    // Smaller than what the kernel takes before the peer reads (the unsent low-water mark
    // keeps that near the peer's window), so the first writes complete.
    std::vector<unsigned char> piece(64 * 1024, 'f');
    co_await res.writeHead(200, kUnbounded);
    try {
      for (;;) {
        co_await res.write(piece);
        // Counted after the write completes, so the total stands still once a write is held back
        // by the peer.
        written += piece.size();
      }
    } catch (const ClientGone&) {
      sawClientGone = true;
    }
  });
  bool uploadStarted = false;
  // The handler leaves the body unread for an hour, so the client can send only what the buffers
  // on the way take in. `as_tuple` turns a cancelled wait into a value instead of an exception.
  router_->post("/stall", [&](Request&, Response&) -> asio::awaitable<void> {
    uploadStarted = true;
    asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  });
  start();

  auto reader = run(connect());
  // Only the head is read. From here the client takes nothing more, and the handler's writes must
  // stall.
  run([&]() -> asio::awaitable<void> {
    co_await reader->send(get("/flood"), {}, 5s);
    co_await reader->readHead(5s);
  }());
  const std::uint64_t flooded = settledValue(io_, written);
  EXPECT_GT(flooded, 0u);
  EXPECT_LT(flooded, kBound);
  // Closing has to wake the write that is waiting and end it with `ClientGone`; otherwise the
  // handler would hang for as long as the peer stayed silent.
  reader->close();
  settle(io_, 300ms);
  EXPECT_TRUE(sawClientGone);

  auto writer = run(connect());
  const ClientRequest stall{"POST", "/stall", {}};
  std::uint64_t pulled = 0;
  // Spawned rather than run, because this send is meant to stall and `run` would not return. The
  // empty handler absorbs the error that the close below causes.
  asio::co_spawn(io_,
                 writer->sendStreamed(
                     stall, kUnbounded,
                     [&](std::span<unsigned char> into) -> asio::awaitable<std::size_t> {
                       // The span is claimed as filled without being written, since the content
                       // does not matter here.
                       pulled += into.size();
                       co_return into.size();
                     },
                     std::nullopt),
                 [](std::exception_ptr) {});
  const std::uint64_t sent = settledValue(io_, pulled);
  EXPECT_TRUE(uploadStarted);
  EXPECT_GT(sent, 0u);
  EXPECT_LT(sent, kBound);
  // The close ends the stalled send, and the wait lets its coroutine unwind while `pulled` and
  // `stall`, which it refers to, still exist.
  writer->close();
  settle(io_, 100ms);
}

TEST_F(HttpsTest, AReplyBeforeTheBodyReachesAClientStillSendingIt) {
  // Far more than the buffers on the way hold, so the client is still sending when the reply
  // comes.
  constexpr std::uint64_t kUpload = 64ull * 1024 * 1024;
  router_->post("/reject", [](Request&, Response& res) -> asio::awaitable<void> {
    co_await res.send(409, "{\"code\":\"session-invalid\"}", "application/json");
  });
  start();
  auto connection = run(connect());
  const ClientRequest reject{"POST", "/reject", {}};
  const Reply reply = run([&]() -> asio::awaitable<Reply> {
    std::uint64_t produced = 0;
    // Being cut off by an early reply must not surface as an exception here, or the 409 that
    // explains it would never be read.
    co_await connection->sendStreamed(
        reject, kUpload,
        [&](std::span<unsigned char> into) -> asio::awaitable<std::size_t> {
          const std::size_t n =
              static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), kUpload - produced));
          produced += n;
          co_return n;
        },
        30s);
    Reply out;
    out.head = co_await connection->readHead(5s);
    out.status = out.head.status;
    out.body = co_await connection->readBodyAll(1000, 5s);
    co_return out;
  }());
  EXPECT_EQ(reply.status, 409);
  EXPECT_EQ(reply.body, "{\"code\":\"session-invalid\"}");
  // The unread body was skipped, so the connection carries on.
  EXPECT_TRUE(connection->canReuse());
  // A second exchange shows that the server finds the start of the next request after the skipped
  // body, and does not read leftover body bytes as one.
  EXPECT_EQ(run(exchange(*connection, "GET", "/whoami")).status, 200);
}

TEST_F(HttpsTest, LimitsBoundTheHandshakeTheReplyHeadAndBodyGaps) {
  router_->get("/hang", [](Request&, Response&) -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 30s);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  });
  router_->get("/trickle", [](Request&, Response& res) -> asio::awaitable<void> {
    co_await res.writeHead(200, 10);
    co_await res.write(std::string_view("abc"));
    asio::steady_timer timer(co_await asio::this_coro::executor, 30s);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  });
  start();

  // The task has to throw a `TransportError` of the given kind. Finishing normally is recorded as
  // a failure, and an exception of another type escapes to the test.
  auto expectKind = [&](asio::awaitable<void> task, TransportErrorKind kind) {
    SCOPED_TRACE(transportErrorKindName(kind));
    try {
      run(std::move(task));
      ADD_FAILURE() << "no error, expected " << transportErrorKindName(kind);
    } catch (const TransportError& e) {
      EXPECT_EQ(e.kind(), kind) << e.what();
    }
  };

  // A listener that accepts and never answers: the handshake never completes.
  tcp::acceptor silent(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto silentPort = silent.local_endpoint().port();
  // Holds the accepted socket open. The TCP connection stands, so only the missing TLS answer can
  // use up the 200 ms.
  tcp::socket accepted(io_);
  silent.async_accept(accepted, [](boost::system::error_code) {});
  expectKind(
      [&]() -> asio::awaitable<void> {
        HttpsConnection connection(io_.get_executor(), makeClientTlsContext(nullptr));
        co_await connection.connect("127.0.0.1", silentPort, 200ms, {});
      }(),
      TransportErrorKind::connectTimeout);

  // Nothing listens on a closed port.
  tcp::acceptor closed(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  // Binding to port 0 and closing again yields a port that was free a moment ago, so the connect
  // is refused instead of timing out.
  const auto closedPort = closed.local_endpoint().port();
  closed.close();
  expectKind(
      [&]() -> asio::awaitable<void> {
        HttpsConnection connection(io_.get_executor(), makeClientTlsContext(nullptr));
        co_await connection.connect("127.0.0.1", closedPort, 2s, {});
      }(),
      TransportErrorKind::refused);

  auto connection = run(connect());
  expectKind(
      [&]() -> asio::awaitable<void> {
        co_await connection->send(get("/hang"), {}, 5s);
        // The handler sleeps for 30 seconds, so the limit of 200 ms ends the wait.
        co_await connection->readHead(200ms);
      }(),
      TransportErrorKind::receiveTimeout);
  // After a timeout the connection may not be used again, since the late reply would be taken for
  // the answer to the next request. The following case therefore connects anew.
  EXPECT_FALSE(connection->isOpen());

  connection = run(connect());
  std::string partial;
  // The route declares 10 bytes and sends 3. The head arrives in time, and it is the silence after
  // "abc" that exceeds 300 ms.
  expectKind(
      [&]() -> asio::awaitable<void> {
        co_await connection->send(get("/trickle"), {}, 5s);
        co_await connection->readHead(5s);
        partial = co_await connection->readBodyAll(100, 300ms);
      }(),
      TransportErrorKind::receiveTimeout);
}

// A large read waits for most of its bytes before waking, but a body that trickles in must
// still be read as it comes, or the gap limit would end a transfer that is moving.
TEST_F(HttpsTest, ATricklingBodyIsReadAsItComesIntoALargeSpan) {
  // 24 slices make 384 KiB, and with 40 ms after each the transfer takes about 960 ms. That is
  // over the 300 ms limit as a whole, while each gap stays well under it, so a limit on the total
  // time would fail here.
  constexpr std::size_t kSlice = 16 * 1024;
  constexpr std::size_t kSlices = 24;
  router_->get("/slow", [](Request&, Response& res) -> asio::awaitable<void> {
    co_await res.writeHead(200, kSlice * kSlices);
    std::vector<unsigned char> slice(kSlice);
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (std::size_t i = 0; i < kSlices; ++i) {
      fillPattern(slice, i * kSlice);
      co_await res.write(slice);
      timer.expires_after(40ms);
      co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  });
  start();
  auto connection = run(connect());
  // At 1 MiB this is larger than the whole body. A read that waited for a full span would never be
  // satisfied, and there is room left at the end, so a count of 0 can only mean the end of the
  // body.
  std::vector<unsigned char> body(1 << 20);
  std::size_t received = 0;
  bool intact = true;
  run([&]() -> asio::awaitable<void> {
    co_await connection->send(get("/slow"), {}, 5s);
    EXPECT_EQ((co_await connection->readHead(5s)).status, 200);
    for (;;) {
      const std::size_t n = co_await connection->readBody(std::span(body).subspan(received), 300ms);
      if (n == 0) break;
      intact = intact && matchesPattern(std::span(body).subspan(received, n), received);
      received += n;
    }
  }());
  EXPECT_EQ(received, kSlice * kSlices);
  EXPECT_TRUE(intact);
}

TEST_F(HttpsTest, CancellationMidBodyClosesTheConnection) {
  bool sawClientGone = false;
  router_->get("/endless", [&](Request&, Response& res) -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // No length is given, as the body has no planned end.
    co_await res.writeHead(200, std::nullopt);
    try {
      for (;;) {
        co_await res.write(std::string_view("tick\n"));
        timer.expires_after(10ms);
        co_await timer.async_wait(asio::use_awaitable);
      }
    } catch (const ClientGone&) {
      sawClientGone = true;
    }
  });
  start();
  auto connection = run(connect());
  std::uint64_t received = 0;
  std::optional<TransportErrorKind> failure;
  bool done = false;
  asio::cancellation_signal cancel;
  // The callable goes to `co_spawn` uncalled, so asio keeps the closure alive for the coroutine.
  // Everything it captures by reference must last until `done` is set.
  asio::co_spawn(
      io_,
      [&]() -> asio::awaitable<void> {
        co_await connection->send(get("/endless"), {}, 5s);
        co_await connection->readHead(5s);
        std::vector<unsigned char> piece(4096);
        // A cancelled read is expected as a `TransportError`. Anything else would skip `done` and
        // reach the completion handler, and the check below would fail.
        try {
          for (;;) received += co_await connection->readBody(piece, 5s);
        } catch (const TransportError& e) {
          failure = e.kind();
        }
        done = true;
      },
      asio::bind_cancellation_slot(cancel.slot(), LogEscaped("a test's coroutine")));
  while (received < 20) settle(io_, 20ms);
  // Sent only after 20 bytes, four ticks of five, so the cancellation lands in the body and not in
  // the head.
  cancel.emit(asio::cancellation_type::terminal);
  // Waits for both sides, up to a second: the client sees its read cancelled, and the server
  // notices the closed connection on a later tick.
  for (int i = 0; i < 50 && !(done && sawClientGone); ++i) settle(io_, 20ms);
  EXPECT_TRUE(done);
  EXPECT_EQ(failure, TransportErrorKind::canceled);
  EXPECT_FALSE(connection->isOpen());
  EXPECT_TRUE(sawClientGone);
}

// How a client leaves in the middle of a request body.
enum class Cut { reset, finWithoutCloseNotify, closeNotify, stall };

// The switch has no default, so compilers that check for it can warn when a new cut has no name.
// The return after it covers values outside the enum.
std::string cutName(Cut cut) {
  switch (cut) {
    case Cut::reset:
      return "reset";
    case Cut::finWithoutCloseNotify:
      return "fin without close_notify";
    case Cut::closeNotify:
      return "close_notify";
    case Cut::stall:
      return "stall";
  }
  return "?";
}

// A body read that is waiting must end with RequestBodyError however the client goes, also
// when the failure arrives together with the last bytes (the handler reads only after the
// cut, so its first large read takes the bytes and the failure at once).
TEST_F(HttpsTest, AWaitingBodyReadEndsWhenTheClientGoesAway) {
  using TlsStream = asio::ssl::stream<tcp::socket>;
  // The client sends 100 KiB of a declared 4 MiB, so the body can never complete and the read must
  // end through a failure.
  constexpr std::size_t kSentBytes = 100 * 1024;
  constexpr std::size_t kDeclaredBytes = 4 << 20;
  // Only the stall waits for the idle limit; every other cut must end the read by itself.
  constexpr auto kStallLimit = 300ms;
  // The loop below waits about 3 seconds at most. A read that only the 60 second limit could end
  // would fail the test, and not pass late.
  constexpr auto kIdleLimit = 60s;
  for (const Cut cut : {Cut::reset, Cut::finWithoutCloseNotify, Cut::closeNotify, Cut::stall}) {
    SCOPED_TRACE(cutName(cut));
    bool cutDone = false;
    bool handlerEnded = false;
    bool connectionEnded = false;
    std::uint64_t received = 0;
    std::string failure;
    // A router for each cut, since its handler captures this turn's locals.
    Router router;
    router.post("/sink", [&](Request& req, Response& res) -> asio::awaitable<void> {
      asio::steady_timer timer(co_await asio::this_coro::executor);
      // Holding back until the cut is done lets the sent bytes and the failure pile up together.
      // The buffer below has room for more than was sent, so one read can meet both.
      while (!cutDone) {
        timer.expires_after(5ms);
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      std::vector<unsigned char> piece(1 << 20);
      try {
        for (;;) {
          const std::size_t n = co_await req.body().read(piece);
          if (n == 0) break;
          received += n;
        }
      } catch (const RequestBodyError& e) {
        failure = e.what();
      }
      // Set before the reply, because sending to a client that has left may itself fail.
      handlerEnded = true;
      co_await res.send(409, std::string("cut"));
    });

    auto serverTls = makeServerTlsContext(serverIdentity().bodies);
    tcp::acceptor acceptor(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // Serves one connection through `serveTransport` directly, so that the test can choose the
    // idle limit. The coroutine owns the stream and refers to this turn's locals, which is why the
    // wait below includes `connectionEnded`.
    spawnDetached(io_, "a test's coroutine", [&]() -> asio::awaitable<void> {
      TlsStream stream(co_await acceptor.async_accept(asio::use_awaitable), *serverTls);
      co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
      detail::StreamTransport<TlsStream> transport(stream);
      const auto limit = cut == Cut::stall ? kStallLimit : kIdleLimit;
      co_await detail::serveTransport(transport, router, {}, limit);
      connectionEnded = true;
    });

    auto clientTls = makeClientTlsContext(&clientIdentity().pem);
    TlsStream client(io_, *clientTls);
    run([&]() -> asio::awaitable<void> {
      co_await client.lowest_layer().async_connect(acceptor.local_endpoint(), asio::use_awaitable);
      co_await client.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
      // The request is written by hand on a raw TLS stream because the cuts need the socket
      // underneath.
      std::string bytes =
          "POST /sink HTTP/1.1\r\nhost: test\r\ncontent-length: " + std::to_string(kDeclaredBytes) +
          "\r\n\r\n";
      bytes.append(kSentBytes, 'x');
      co_await asio::async_write(client, asio::buffer(bytes), asio::use_awaitable);
    }());
    boost::system::error_code ignored;
    switch (cut) {
      case Cut::reset:
        // A linger time of zero makes the close send a reset instead of an orderly end.
        client.lowest_layer().set_option(tcp::socket::linger(true, 0), ignored);
        client.lowest_layer().close(ignored);
        break;
      case Cut::finWithoutCloseNotify:
        // Ends the TCP stream while TLS has not said goodbye, which the server must treat as a cut
        // and not as a regular end.
        client.lowest_layer().shutdown(tcp::socket::shutdown_send, ignored);
        break;
      case Cut::closeNotify:
        // Sends close_notify, then waits for the server's, which never comes.
        client.async_shutdown([](boost::system::error_code) {});
        break;
      case Cut::stall:
        break;
    }
    // Gives the cut time to reach the server before the handler is released.
    settle(io_, 50ms);
    cutDone = true;
    for (int i = 0; i < 150 && !(handlerEnded && connectionEnded); ++i) settle(io_, 20ms);
    EXPECT_TRUE(handlerEnded);
    EXPECT_TRUE(connectionEnded);
    EXPECT_FALSE(failure.empty());
    // An upper bound only, as a reset may discard bytes that the server had not read yet.
    EXPECT_LE(received, kSentBytes);
    // For the stall and close_notify cases this is where the socket closes. The wait after it lets
    // a pending shutdown finish while `client` still exists; on a socket already closed the error
    // is ignored.
    client.lowest_layer().close(ignored);
    settle(io_, 20ms);
  }
}

TEST_F(HttpsTest, BindErrorLeavesNothingListeningAndStopClosesConnections) {
  start();
  Server second(io_.get_executor(), makeServerTlsContext(serverIdentity().pem), router_);
  try {
    second.start("127.0.0.1", server_->port());
    FAIL() << "a second server bound the same port";
  } catch (const boost::system::system_error& e) {
    // The bind error must come out of `start` itself and not later from a coroutine, where no
    // caller could catch it.
    EXPECT_EQ(e.code(), asio::error::address_in_use);
  }
  EXPECT_FALSE(second.running());

  auto connection = run(connect());
  EXPECT_EQ(run(exchange(*connection, "GET", "/whoami")).status, 200);
  ASSERT_TRUE(connection->canReuse());
  EXPECT_EQ(server_->openConnections(), 1u);

  // Read before the stop, because both the refused connect and the restart below need the same
  // port.
  const auto port = server_->port();
  server_->stop();
  settle(io_, 100ms);
  EXPECT_EQ(server_->openConnections(), 0u);
  try {
    // The client still holds its idle connection and learns of the stop only when it uses it.
    run(exchange(*connection, "GET", "/whoami"));
    FAIL() << "the stopped server answered";
  } catch (const TransportError& e) {
    EXPECT_EQ(e.kind(), TransportErrorKind::reset) << e.what();
  }
  try {
    HttpsConnection fresh(io_.get_executor(), makeClientTlsContext(nullptr));
    run(fresh.connect("127.0.0.1", port, 2s, {}));
    FAIL() << "the stopped server accepted";
  } catch (const TransportError& e) {
    EXPECT_EQ(e.kind(), TransportErrorKind::refused) << e.what();
  }

  // The port is free again for a restart.
  server_->start("127.0.0.1", port);
  // The fixture's router is shared with the server and outlives the stop, so the restarted server
  // has the same routes.
  auto again = run(connect());
  EXPECT_EQ(run(exchange(*again, "GET", "/whoami")).status, 200);
}

}  // namespace
}  // namespace qv::http
