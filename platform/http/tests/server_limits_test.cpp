// The listener's bounds against clients that open connections and never finish a handshake.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "platform/http/client.hpp"
#include "platform/http/server.hpp"
#include "platform/http/testing/test_tls.hpp"
#include "platform/logger/logger.hpp"

namespace qv::http {
namespace {

using namespace std::chrono_literals;

// Unknown addresses of the flood: 127.0.0.<kFirstFloodHost> onwards.
constexpr int kFirstFloodHost = 10;
constexpr int kFloodHosts = 40;
// Descriptors left to this process beyond those the unknown clients may take.
constexpr rlim_t kSpareDescriptors = 32;

std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// In a child process (async-signal-safe calls only): `count` plain TCP connections from
// 127.0.0.<host> that never start TLS. A byte on `done` when all are made.
void connectFrom(int host, int count, std::uint16_t port) {
  for (int i = 0; i < count; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) ::_exit(2);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl((127u << 24) | static_cast<std::uint32_t>(host));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) ::_exit(3);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) ::_exit(4);
  }
}

class ServerLimits : public ::testing::Test {
 protected:
  template <class F>
  auto onLoop(F fn) {
    return asio::post(io_, std::packaged_task<decltype(fn())()>(std::move(fn))).get();
  }
  void SetUp() override {
    router_->get("/whoami", [](Request& req, Response& res) -> asio::awaitable<void> {
      co_await res.send(200, req.remoteAddress());
    });
    server_ = std::make_unique<Server>(
        io_.get_executor(), makeServerTlsContext(testing::serverIdentity().bodies), router_);
    // The test's own client connects from 127.0.0.1, the paired device's address.
    server_->setPairedAddressTest(
        [](const asio::ip::address& address) { return address.to_string() == "127.0.0.1"; });
    server_->start("127.0.0.1", 0);
    port_ = server_->port();
    loop_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    if (originalLimit_) ::setrlimit(RLIMIT_NOFILE, &*originalLimit_);
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    onLoop([this] {
      server_->stop();
      return 0;
    });
    work_.reset();
    io_.stop();
    loop_.join();
  }

  std::size_t openConnections() {
    return onLoop([this] { return server_->openConnections(); });
  }
  // Waits until the server holds `count` connections (and no more arrive for a while).
  bool settlesAt(std::size_t count) {
    for (int i = 0; i < 500; ++i) {
      if (openConnections() == count) {
        std::this_thread::sleep_for(200ms);
        return openConnections() == count;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // The paired device's request, on a connection of its own: its status, 0 when it failed.
  int pairedRequest() {
    asio::io_context io;
    try {
      return testing::runTask(io, [this, &io]() -> asio::awaitable<int> {
        HttpsConnection connection(io.get_executor(),
                                   makeClientTlsContext(&testing::clientIdentity().pem));
        co_await connection.connect("127.0.0.1", port_, 5s, {});
        ClientRequest request{"GET", "/whoami", {}};
        co_await connection.send(request, {}, 5s);
        const auto head = co_await connection.readHead(5s);
        co_await connection.readBodyAll(1024, 5s);
        co_return head.status;
      }());
    } catch (const std::exception& error) {
      ADD_FAILURE() << "the paired request failed: " << error.what();
      return 0;
    }
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::shared_ptr<Router> router_ = std::make_shared<Router>();
  std::unique_ptr<Server> server_;
  std::uint16_t port_ = 0;
  std::thread loop_;
  pid_t child_ = -1;
  std::optional<rlimit> originalLimit_;
};

// Unknown clients get a few connections per address and part of the total; past that they
// are refused, while descriptors are left for a paired device. When the descriptors do run
// out, the listener pauses between attempts and serves the paired device once they are back.
TEST_F(ServerLimits, AFloodOfUnknownClientsLeavesThePairedDeviceServed) {
  std::atomic<int> refusals{0};
  std::atomic<int> acceptFailures{0};
  std::atomic<int> recoveries{0};
  // Every line of the listener, the fine ones too, while the test runs.
  struct Listening {
    explicit Listening(log::Sink sink) : handle(log::addSink(std::move(sink))) {
      log::setRootLevel(log::Level::all);
    }
    ~Listening() {
      log::removeSink(handle);
      log::setRootLevel(level);
    }
    log::Level level = log::rootLevel();
    int handle;
  } listening([&](const log::Record& record) {
    if (record.loggerName != "Http") return;
    if (record.message.starts_with("Refused")) ++refusals;
    if (record.message.starts_with("Could not accept") ||
        record.message.starts_with("Accepting a connection failed")) {
      ++acceptFailures;
    }
    if (record.message.starts_with("Accepting connections again")) ++recoveries;
  });

  // Enough descriptors for what the unknown clients may hold, and a few more; without the
  // bounds, the flood would take them all.
  constexpr std::size_t kUnknownBudget = Server::kMaxConnections - Server::kPairedReserve;
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  originalLimit_ = original;
  rlimit lowered = original;
  lowered.rlim_cur = openDescriptors() + kUnknownBudget + kSpareDescriptors;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  int go[2];
  int ready[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(ready), 0);
  child_ = ::fork();
  ASSERT_GE(child_, 0);
  if (child_ == 0) {
    ::setrlimit(RLIMIT_NOFILE, &original);
    char byte = 0;
    // One address past its own bound, then many addresses past the total.
    connectFrom(kFirstFloodHost - 1, static_cast<int>(Server::kMaxConnectionsPerAddress) + 4,
                port_);
    if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(5);
    for (int host = kFirstFloodHost; host < kFirstFloodHost + kFloodHosts; ++host) {
      connectFrom(host, static_cast<int>(Server::kMaxConnectionsPerAddress) + 2, port_);
    }
    if (::write(ready[1], &byte, 1) != 1) ::_exit(6);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_TRUE(settlesAt(Server::kMaxConnectionsPerAddress)) << openConnections();
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_TRUE(settlesAt(kUnknownBudget)) << openConnections();
  EXPECT_GE(refusals.load(), 1);
  EXPECT_EQ(pairedRequest(), 200);

  // Now no descriptor is left at all: a connection waiting to be accepted cannot be.
  const int waiting = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(waiting, 0);
  std::vector<int> filler;
  for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) filler.push_back(fd);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port_);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(waiting, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
  for (int i = 0; i < 500 && acceptFailures.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(acceptFailures.load(), 1);
  std::this_thread::sleep_for(500ms);
  // Pauses that double from 50 ms: a handful of attempts, not a spin.
  EXPECT_LE(acceptFailures.load(), 8);
  for (const int fd : filler) ::close(fd);
  EXPECT_EQ(pairedRequest(), 200);
  EXPECT_EQ(recoveries.load(), 1);

  ::close(waiting);
  for (const int fd : {go[0], go[1], ready[0], ready[1]}) ::close(fd);
}

}  // namespace
}  // namespace qv::http
