// One host of the multi-host announcement test: listens and announces on the multicast
// group, takes every hello as answered by the announced fingerprint, and prints what its
// nearby list does. SIGTERM sends the exit announcement first; SIGKILL leaves silently.
//   qv_discovery_udp_host <fingerprint> <tcp port> <udp port>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <csignal>
#include <functional>
#include <iostream>
#include <set>

#include "discovery/multicast_service.hpp"
#include "discovery/nearby_devices.hpp"
#include "discovery/tests/support/discovery_fakes.hpp"

namespace {

using namespace qv;
constexpr std::chrono::milliseconds kAnnouncementGap{500};

// Info probes find nobody, so peers get listed through hellos alone. No HTTPS exchange takes
// place.
class EchoProbeClient : public PeerProbeClient {
 public:
  asio::awaitable<std::optional<Device>> probeInfoRequest(bool, std::string, std::int64_t,
                                                          std::optional<std::string>) override {
    co_return std::nullopt;
  }
  asio::awaitable<std::optional<Device>> helloRequest(std::optional<std::string> expected,
                                                      std::string ip, std::int64_t port) override {
    std::cout << "HELLO " << ip << ":" << port << std::endl;
    // Without an expected fingerprint there is nothing to echo, so the hello counts as unanswered.
    if (!expected) co_return std::nullopt;
    co_return test::device(ip, *expected, port);
  }
};

// Prints every trusted-endpoint update, as the trusted devices would store it.
class PrintingEnvironment : public test::FakeEnvironment {
 public:
  asio::awaitable<void> updateTrustedEndpoint(std::string fingerprint, std::string, std::string ip,
                                              std::int64_t port) override {
    std::cout << "ENDPOINT " << fingerprint << " " << ip << ":" << port << std::endl;
    co_return;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  asio::io_context io;
  auto env = std::make_shared<PrintingEnvironment>();
  env->fingerprint = argv[1];
  env->server = RunningServer{"Host", std::stoi(argv[2])};
  env->settingsState.multicastPort = std::stoi(argv[3]);
  test::FakeClock clock;
  NearbyDevicesNotifier nearby(
      io.get_executor(), env, std::make_shared<EchoProbeClient>(),
      [] { return std::chrono::system_clock::now(); }, false);
  auto multicast = std::make_shared<MulticastService>(nearby);
  nearby.attachMulticast(multicast);
  // The addresses listed at the last change. Each state comes whole, so the difference has to be
  // worked out: from {.2, .3} to {.3, .4} it prints LISTED for .4 and REMOVED for .2.
  std::set<std::string> listed;
  auto watch = nearby.watch([&listed](const NearbyDevicesState& state) {
    std::set<std::string> now;
    for (const auto& [ip, device] : state.devices) now.insert(ip);
    for (const auto& ip : now) {
      if (!listed.count(ip)) std::cout << "LISTED " << ip << std::endl;
    }
    for (const auto& ip : listed) {
      if (!now.count(ip)) std::cout << "REMOVED " << ip << std::endl;
    }
    listed = now;
  });
  auto run = [](NearbyDevicesNotifier* n, MulticastService* m,
                asio::io_context* context) -> asio::awaitable<void> {
    // READY comes after the first restart has ended, whatever it returned, so a reader of the
    // output can wait for that line.
    co_await n->restartMulticast();
    std::cout << "READY" << std::endl;
    // Never ends by itself; stopping the io_context ends it.
    for (;;) {
      co_await m->sendAnnouncement(false, true, false);
      asio::steady_timer gap(*context, kAnnouncementGap);
      co_await gap.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  };
  asio::co_spawn(io, run(&nearby, multicast.get(), &io), asio::detached);
  // SIGHUP stands for a change of the network state: the shell restarts discovery.
  asio::signal_set hangups(io, SIGHUP);
  std::function<void()> onHangup = [&] {
    hangups.async_wait([&](boost::system::error_code error, int) {
      if (error) return;
      // Runs beside the announcement loop on the same thread, the two taking turns where they
      // suspend. The handler drops both the result and a failure, so the host goes on either way.
      asio::co_spawn(io, nearby.restartMulticast(), [](std::exception_ptr, bool) {});
      // One wait delivers one signal, so it is armed again for the next. After a cancel the error
      // return above ends the chain.
      onHangup();
    });
  };
  onHangup();
  asio::signal_set signals(io, SIGTERM, SIGINT);
  // Waited for once, so a second SIGTERM does not start a second exit.
  signals.async_wait([&](boost::system::error_code, int) {
    // The closure is gone when this handler returns, while the coroutine still runs. It therefore
    // takes pointers as parameters, which live in its own frame, and captures nothing.
    auto leave = [](NearbyDevicesNotifier* n, asio::io_context* context) -> asio::awaitable<void> {
      co_await n->announceExit();
      // Only after the announcement has been sent, since no handler runs once the context is
      // stopped. The announcement loop would otherwise keep run() going for good.
      context->stop();
    };
    // Keeps a late SIGHUP from starting discovery again during the exit.
    hangups.cancel();
    asio::co_spawn(io, leave(&nearby, &io), asio::detached);
  });
  io.run();
  nearby.dispose();
  return 0;
}
