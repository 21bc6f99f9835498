// The server's lifecycle on real loopback ports: start and its readiness check, stop and
// its clean-up hooks, failures that publish nothing, and racing lifecycle calls.

#include "host/server_controller.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <random>

#include "platform/http/client.hpp"
#include "platform/http/server.hpp"
#include "platform/logger/logger.hpp"
#include "platform/protocol/routes.hpp"
#include "records/device_name.hpp"
#include "support/host_test_support.hpp"

namespace qv::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Records the "Server" logger's lines while alive.
class ServerLog {
 public:
  // The sink captures `this`, so it must be taken out before the members it writes to are
  // destroyed; the destructor does that. Lines from other loggers are dropped before the lock is
  // taken.
  ServerLog() {
    handle_ = log::addSink([this](const log::Record& r) {
      if (r.loggerName != "Server") return;
      std::lock_guard lock(mutex_);
      lines_.push_back(r.message);
    });
  }
  ~ServerLog() { log::removeSink(handle_); }
  // Answers a copy made under the lock, so a test can go on reading it while the sink adds lines
  // from another thread.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  int handle_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(ServerController, StartNormalisesAliasAndPortAndPublishesOnlyWhenReady) {
  struct Case {
    std::string alias;
    int port;
    std::string expectedAlias;
    int expectedPort;
  };
  // The cases cover a blank alias with port 0, which fall back to the device name and 41288, an
  // alias that gets trimmed, and the highest port, which is kept. The first and last use fixed
  // ports, so those must be free on the machine running the test.
  const int free = freePort();
  for (const auto& c : std::vector<Case>{{"  \t ", 0, deviceNameOrDefault(getDeviceName()), 41288},
                                         {" Desk ", free, "Desk", free},
                                         {"Desk", 65535, "Desk", 65535}}) {
    HostFixture host;
    std::vector<bool> publishedWhileListening;
    Subscription watching = host.onLoopSync([&] {
      return host.controller->watch([&](const std::optional<ServerState>& s) {
        // Tries the port from inside the publication itself: a state published before the listener
        // accepts would record false. The empty state that stop publishes is skipped, so the
        // single `true` expected below also proves that start published once.
        if (s) publishedWhileListening.push_back(listening(c.expectedPort));
      });
    });
    auto state = host.onLoop(host.controller->start(c.alias, c.port));
    ASSERT_TRUE(state) << c.alias;
    EXPECT_EQ(state->alias, c.expectedAlias);
    EXPECT_EQ(state->port, c.expectedPort);
    EXPECT_FALSE(state->pairFingerprint);
    EXPECT_TRUE(listening(c.expectedPort));
    EXPECT_EQ(publishedWhileListening, std::vector<bool>{true});
    host.onLoop(host.controller->stop());
    EXPECT_FALSE(listening(c.expectedPort));
    // The subscription was made on the loop and is given up there too, before the vector its
    // callback writes to goes out of scope.
    host.onLoopSync([&] {
      watching.reset();
      return 0;
    });
  }
}

// One TLS 1.2 handshake with the host offering `suite` alone (an OpenSSL name). Answers the
// suite the host chose, or the empty text when the handshake failed.
std::string tls12HandshakeOffering(int port, const std::string& suite) {
  // Lowest and highest version are both TLS 1.2, because the cipher list set below does not govern
  // TLS 1.3 suites; with 1.3 allowed the handshake could succeed whatever `suite` says.
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_security_level(ctx, 0);  // let the client offer what it would refuse itself
  std::string chosen;
  if (SSL_CTX_set_cipher_list(ctx, suite.c_str()) == 1) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      SSL* ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
      // An OpenSSL client context does not verify the peer's certificate unless told to, so the
      // host's own certificate does not make this fail and the outcome depends on the suite.
      // SSL_free leaves the descriptor open, hence the separate close.
      if (SSL_connect(ssl) == 1) chosen = SSL_CIPHER_get_name(SSL_get_current_cipher(ssl));
      SSL_free(ssl);
    }
    ::close(fd);
  } else {
    // Without this failure an unknown suite name would answer the empty text and be taken for a
    // refusal by the host.
    ADD_FAILURE() << "this OpenSSL cannot offer " << suite;
  }
  // A failed handshake leaves entries in this thread's OpenSSL error queue, where a later TLS call
  // on the same thread could mistake them for its own.
  ERR_clear_error();
  SSL_CTX_free(ctx);
  return chosen;
}

TEST(ServerController, AcceptsOnlyForwardSecretAeadSuitesInTls12) {
  HostFixture host;
  ASSERT_TRUE(host.startOnFreePort());
  struct Suite {
    std::string name;
    bool accepted;
  };
  const std::vector<Suite> suites = {
      {"ECDHE-RSA-AES128-GCM-SHA256", true},
      {"ECDHE-RSA-AES256-GCM-SHA384", true},
      {"ECDHE-RSA-CHACHA20-POLY1305", true},
      // RSA key exchange: no forward secrecy.
      {"AES128-SHA", false},
      {"AES256-SHA", false},
      {"AES128-SHA256", false},
      {"AES256-SHA256", false},
      {"AES128-GCM-SHA256", false},
      {"AES256-GCM-SHA384", false},
      // CBC with HMAC-SHA1.
      {"ECDHE-RSA-AES128-SHA", false},
      {"ECDHE-RSA-AES256-SHA", false},
      {"ECDHE-ECDSA-AES128-SHA", false},
      {"ECDHE-ECDSA-AES256-SHA", false},
      // CBC with SHA-2 and finite-field Diffie-Hellman are not offered either.
      {"ECDHE-RSA-AES128-SHA256", false},
      {"ECDHE-RSA-AES256-SHA384", false},
      {"DHE-RSA-AES128-GCM-SHA256", false},
  };
  for (const auto& suite : suites) {
    // A connection that never came about also answers the empty text, so the refused rows mean
    // something only because the three accepted suites show that the host can be reached.
    EXPECT_EQ(tls12HandshakeOffering(host.port, suite.name), suite.accepted ? suite.name : "")
        << suite.name;
  }

  // The pinned client (TLS 1.3 here, as every peer of ours) still connects and is answered.
  asio::io_context io;
  auto tls = http::makeClientTlsContext(&peerIdentity().pem);
  // The pin compares the SHA-1 fingerprint of the certificate presented, in DER form, with that of
  // the host's identity.
  const auto pinned = [](std::span<const unsigned char> der) {
    return http::sha1Fingerprint(der) == hostIdentity().fingerprint;
  };
  // The coroutine uses its closure's captures by reference. The closure is a temporary that lives
  // until the end of this full expression, and runTask has delivered the status by then.
  const int status = http::testing::runTask(io, [&]() -> asio::awaitable<int> {
    http::HttpsConnection connection(io.get_executor(), tls);
    co_await connection.connect("127.0.0.1", static_cast<std::uint16_t>(host.port),
                                std::chrono::seconds(5), pinned);
    http::ClientRequest request{"GET", std::string(route::kInfo), {}};
    co_await connection.send(request, {}, std::chrono::seconds(5));
    const auto head = co_await connection.readHead(std::chrono::seconds(5));
    connection.close();
    co_return head.status;
  }());
  EXPECT_EQ(status, 200);
}

TEST(ServerController, SecondStartLeavesTheRunningServerAlone) {
  ServerLog log;
  HostFixture host;
  auto first = host.startOnFreePort();
  ASSERT_TRUE(first);
  // A start while running is no error: it answers an empty result and logs a line. The unchanged
  // httpServer and alias below show that the running state was not replaced.
  EXPECT_FALSE(host.onLoop(host.controller->start("Other", host.port)));
  EXPECT_THAT(log.lines(), Contains("Server already running."));
  EXPECT_EQ(host.state()->httpServer, first->httpServer);
  EXPECT_EQ(host.state()->alias, "Host");
}

TEST(ServerController, StopRunsItsCleanUpAlsoWhenStoppedAndMdnsFollowsTheSetting) {
  ServerLog log;
  HostFixture host;
  // Nothing has been started yet, but stop still calls its four hooks in this order and logs both
  // lines.
  host.onLoop(host.controller->stop());
  EXPECT_THAT(host.hooks->calls(),
              ElementsAre("stopAdvertising", "stopBrowsing", "cancelAllUploadSessions",
                          "clearIncomingTransfers"));
  EXPECT_THAT(log.lines(), ElementsAre("Stopping server...", "Server stopped."));

  ASSERT_TRUE(host.startOnFreePort());  // mdnsScan is off in the fixture
  // Still the four calls of the first stop: with mdnsScan off, start neither advertises nor
  // browses.
  EXPECT_EQ(host.hooks->calls().size(), 4u);
  host.onLoop(host.controller->stop());
  // The setting is changed while the server is stopped, and the next start picks it up.
  auto settings = host.services->settings();
  settings.mdnsScan = true;
  host.services->setSettings(settings);
  ASSERT_TRUE(host.startOnFreePort());
  auto calls = host.hooks->calls();
  EXPECT_THAT(calls, Contains("advertise " + std::to_string(host.port)));
  EXPECT_THAT(calls, Contains("startBrowsing"));
  EXPECT_THAT(log.lines(),
              Contains("Server started. (Port: " + std::to_string(host.port) + ", HTTPS only)"));
}

TEST(ServerController, APortInUseFailsStartWithTheBindErrorAndPublishesNothing) {
  asio::io_context io;
  // Port 0 lets the system choose a free port, and the acceptor keeps it bound and listening until
  // the test ends, so the host's own bind has to fail.
  asio::ip::tcp::acceptor taken(io, {asio::ip::make_address("0.0.0.0"), 0});
  const int port = taken.local_endpoint().port();
  HostFixture host;
  auto settings = host.services->settings();
  settings.mdnsScan = true;
  host.services->setSettings(settings);
  int published = 0;
  Subscription watching =
      host.onLoopSync([&] { return host.controller->watch([&](const auto&) { ++published; }); });
  try {
    // The exception thrown in the coroutine comes out of this call on the test's thread, with the
    // system's error code intact.
    host.onLoop(host.controller->start("Host", port));
    FAIL() << "start succeeded on a taken port";
  } catch (const boost::system::system_error& error) {
    EXPECT_EQ(error.code(), asio::error::address_in_use);
  }
  EXPECT_FALSE(host.state());
  EXPECT_EQ(published, 0);
  EXPECT_TRUE(host.hooks->calls().empty());
  host.onLoopSync([&] {
    watching.reset();
    return 0;
  });
}

TEST(ServerController, ReadinessGivesUpAfterTwentyUnexpectedRepliesAndCloses) {
  // A stopped clock and an exhausted info limiter make every readiness probe answer 429.
  const auto frozen = RateLimiter::Clock::now();
  HostFixture host(
      PairingEndpoints::Options{PairingEndpoints::kDecisionLimit, [frozen] { return frozen; }});
  host.onLoopSync([&] {
    auto& limiter = host.controller->pairingEndpoints().infoLimiter();
    // Ends because the frozen clock never adds a token. For the same reason the bucket stays empty
    // through the probes; with a running clock a refill could let one of them succeed.
    while (limiter.tryAcquire("127.0.0.1")) {
    }
    return 0;
  });
  const int port = freePort();
  try {
    host.onLoop(host.controller->start("Host", port));
    FAIL() << "start succeeded";
  } catch (const HttpsReadinessError& error) {
    EXPECT_STREQ(error.what(),
                 "HTTPS server did not become ready: Unexpected HTTPS readiness response: 429");
    EXPECT_THAT(error.url(), HasSubstr("https://127.0.0.1:" + std::to_string(port) +
                                       "/kavrel/quorvane/info?deviceId="));
  }
  EXPECT_FALSE(host.state());
  // The listener had to be open for the probes to get their 429, so a failed start must close it
  // again.
  EXPECT_FALSE(listening(port));
}

TEST(ServerController, RacingLifecycleCallsLeaveOneListenerOrNoneAsPublished) {
  HostFixture host;
  const int port = freePort();
  auto settings = host.services->settings();
  // restart() is given no port, so the setting holds the same one that start and restartWith
  // receive; the checks below look at this port alone.
  settings.port = port;
  host.services->setSettings(settings);
  // A fixed seed gives the same sequence of calls in each run; only their interleaving can differ.
  std::mt19937 random(20261215);
  for (int round = 0; round < 1; ++round) {
    std::vector<std::future<void>> calls;
    int finished = 0;
    host.onLoopSync([&] {
      for (int i = 0; i < 50; ++i) {
        // `kind` is drawn when the closure is made, so the draws follow the order of `i`. The rest
        // is captured by reference, which holds because each future is waited for before the round
        // ends.
        auto task = [&, kind = random() % 4]() -> asio::awaitable<void> {
          switch (kind) {
            case 0:
              co_await host.controller->start("Host", port);
              break;
            case 1:
              co_await host.controller->stop();
              break;
            case 2:
              co_await host.controller->restartWith("Host", port);
              break;
            default:
              co_await host.controller->restart();
              break;
          }
        };
        calls.push_back(asio::co_spawn(host.loop.executor(), task, asio::use_future));
      }
      return 0;
    });
    for (auto& call : calls) {
      try {
        // get() rethrows what the coroutine threw. A start that finds the server running just
        // answers empty, so losing a race is no failure and 50 calls must finish.
        call.get();
        ++finished;
      } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
      }
    }
    EXPECT_EQ(finished, 50);
    const auto state = host.state();
    const bool running = host.onLoopSync([&] { return host.controller->listener() != nullptr; });
    // Which call wins is left open. What must agree is the listener object, the published state
    // and whether the port accepts: either the three say running or none does.
    EXPECT_EQ(running, state.has_value());
    EXPECT_EQ(listening(port), state.has_value());
    if (state) {
      EXPECT_EQ(host.onLoopSync([&] { return host.controller->listener()->port(); }), port);
    }
  }
}

}  // namespace
}  // namespace qv::testing
