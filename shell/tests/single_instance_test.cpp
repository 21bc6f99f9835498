/*
 * Checks how a starting program asks one already running, over TLS on loopback, to show itself. A
 * ShowListener serves one connection on its own thread, while `ask` runs the client to its end on
 * the test's thread. A 200 gives true, meaning this instance should give way; a 403, a closed
 * port, port 0 and a silent listener all give false.
 */
#include "shell/single_instance.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/async/spawn.hpp"
#include "platform/http/tls_context.hpp"

namespace qv::shell {
namespace {

using tcp = asio::ip::tcp;

http::TlsIdentity makeIdentity() {
  const auto dir = std::filesystem::temp_directory_path() / "qv_single_instance_test";
  std::filesystem::create_directories(dir);
  const auto key = dir / "key.pem";
  const auto cert = dir / "cert.pem";
  if (!std::filesystem::exists(cert)) {
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=t "
        "-keyout " +
        key.string() + " -out " + cert.string() + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  auto slurp = [](const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  return {slurp(cert), slurp(key)};
}

// `acceptOnly` leaves the client waiting in the TLS handshake; `handshakeOnly` completes it and
// reads the request, so the client waits for the reply instead.
enum class Behaviour { answer, handshakeOnly, acceptOnly };

// A loopback TLS listener on its own thread that answers one request with a chosen status,
// or accepts and then stays silent.
class ShowListener {
 public:
  ShowListener(Behaviour behaviour, int status = 200)
      : behaviour_(behaviour),
        status_(status),
        acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    // The acceptor already listens on a port picked by the system, so a client may connect at
    // once. The TLS context and the coroutine are set up before the thread starts, as both are
    // used on it.
    tls_ = http::makeServerTlsContext(makeIdentity());
    spawnDetached(io_, "a test's coroutine", serve());
    thread_ = std::thread([this] { io_.run(); });
  }
  ~ShowListener() {
    // Ends `run` even when no client ever connected and the accept is still pending; without it
    // the join could wait forever.
    io_.stop();
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }
  std::string request() {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  asio::awaitable<void> serve() {
    auto socket = co_await acceptor_.async_accept(asio::use_awaitable);
    if (behaviour_ == Behaviour::acceptOnly) {
      // Keeps the connection open after the coroutine ends. A closed socket would tell the client
      // at once that nothing will come, and no limit would be tested.
      held_ = std::make_unique<tcp::socket>(std::move(socket));
      co_return;
    }
    // Held by pointer so the whole stream can move to `silent_` and stay open.
    auto stream = std::make_unique<asio::ssl::stream<tcp::socket>>(std::move(socket), *tls_);
    co_await stream->async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
    asio::streambuf buffer;
    co_await asio::async_read_until(*stream, buffer, "\r\n\r\n", asio::use_awaitable);
    {
      // `request_` is read from the test's thread. The block ends before the next co_await, so the
      // lock is not held across a suspension.
      std::lock_guard lock(mutex_);
      request_.assign(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
    }
    if (behaviour_ == Behaviour::handshakeOnly) {
      silent_ = std::move(stream);
      co_return;
    }
    const std::string reply = "HTTP/1.1 " + std::to_string(status_) +
                              " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // Written after the request is stored, so a test that has its answer also sees the complete
    // request.
    co_await asio::async_write(*stream, asio::buffer(reply), asio::use_awaitable);
  }

  Behaviour behaviour_;
  int status_;
  // Declared ahead of the acceptor and sockets built on it, so it is destroyed after them.
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::shared_ptr<asio::ssl::context> tls_;
  std::unique_ptr<tcp::socket> held_;
  std::unique_ptr<asio::ssl::stream<tcp::socket>> silent_;
  std::mutex mutex_;
  std::string request_;
  std::thread thread_;
};

// The product's limits are 100 ms, which a loaded test machine can miss on a good listener:
// the cases about answers give the handshake room, the silent ones keep the real limits.
constexpr SingleInstanceLimits kRoomyLimits{std::chrono::seconds(5), std::chrono::seconds(5),
                                            std::chrono::seconds(5)};

// The default token contains a slash, so the request shows whether it was escaped.
bool ask(int port, SingleInstanceLimits limits = kRoomyLimits, std::string token = "t0k/en") {
  asio::io_context io;
  auto result = asio::co_spawn(
      io, askRunningInstance(port, std::move(token), makeIdentity(), limits), asio::use_future);
  io.run();
  return result.get();
}

// Binds to port 0 to learn a free port, then gives it up on return, so nothing listens there.
int unusedPort() {
  asio::io_context io;
  tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
  return probe.local_endpoint().port();
}

TEST(SingleInstance, TwoHundredMeansAnotherInstanceTookOver) {
  ShowListener listener(Behaviour::answer, 200);
  EXPECT_TRUE(ask(listener.port()));
  // `rfind` from position 0 tests for a prefix: the request line must match exactly, with "/" sent
  // as %2F, while the headers after it are left open.
  EXPECT_EQ(listener.request().rfind("POST /kavrel/quorvane/show?token=t0k%2Fen HTTP/1.1\r\n", 0),
            0u)
      << listener.request();
}

TEST(SingleInstance, EveryOtherOutcomeLetsThisInstanceStart) {
  {
    ShowListener forbidden(Behaviour::answer, 403);
    EXPECT_FALSE(ask(forbidden.port()));
  }
  EXPECT_FALSE(ask(unusedPort())) << "nothing listening";
  EXPECT_FALSE(ask(0)) << "no valid port";
}

TEST(SingleInstance, AListenerThatNeverAnswersDoesNotHangStartUp) {
  for (auto behaviour : {Behaviour::handshakeOnly, Behaviour::acceptOnly}) {
    ShowListener silent(behaviour);
    const auto started = std::chrono::steady_clock::now();
    // Default limits here, not the roomy ones: the two behaviours stall the client at different
    // stages, so each runs into a different limit.
    EXPECT_FALSE(ask(silent.port(), SingleInstanceLimits{}));
    // Bounded by the connect limit or the reply limit, not by the listener.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  }
}

}  // namespace
}  // namespace qv::shell
