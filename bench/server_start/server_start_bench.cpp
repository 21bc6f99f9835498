// Starts and stops the HTTPS server N times on one port and prints the time of each start
// (from the call until the readiness check has seen the server answer) and the median, in
// milliseconds. Usage: server_start_bench [N] [port]

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/host_services.hpp"
#include "host/server_controller.hpp"
#include "host/trusted_devices.hpp"
#include "platform/async/app_loop.hpp"
#include "platform/logger/logger.hpp"
#include "records/device_identity.hpp"
#include "records/testing/fake_ui_port.hpp"

namespace {

using namespace qv;

// An odd number, so the median is a measured round: of 25 sorted times, the one at index 12.
constexpr int kDefaultRounds = 25;
constexpr int kDefaultPort = 41299;

// Holds one identity made before the first round and hands out the same certificate, key and hash
// on each call, so creating them is not part of a measured start.
class BenchServices final : public HostServices {
 public:
  explicit BenchServices(StoredSecurityContext id) : id_(std::move(id)) {}
  HostSettings settings() override { return {"Bench", 0, false, false, true}; }
  HostIdentity identity() override {
    return {id_.certificate, id_.privateKey, id_.certificateHash};
  }
  void addNetworkLog(std::string) override {}
  asio::awaitable<std::string> singleInstanceToken() override { co_return "bench"; }
  std::string generateId() override { return "00000000-0000-4000-8000-000000000000"; }

 private:
  StoredSecurityContext id_;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : kDefaultRounds;
  const int port = argc > 2 ? std::atoi(argv[2]) : kDefaultPort;
  // Also catches an argument that is not a number, for which atoi gives 0. The median below needs
  // at least one value to index.
  if (rounds < 1) {
    std::fprintf(stderr, "usage: %s [rounds >= 1] [port]\n", argv[0]);
    return 2;
  }
  // Keeps log output from mixing with the printed figures and from adding to the measured times.
  log::setConsoleEnabled(false);
  AppLoop loop;
  ProviderContainer container;
  container.override(uiPortProvider, std::shared_ptr<UiPort>(std::make_shared<FakeUiPort>()));
  container.override(
      hostServicesProvider,
      std::shared_ptr<HostServices>(std::make_shared<BenchServices>(createDeviceIdentity())));
  // A trust list without storage: loading finds nothing and saving drops the list, so no file is
  // read or written for it.
  container.override(trustedDevicesProvider,
                     std::make_shared<TrustedDevicesNotifier>(TrustedDevicesStorage{
                         [] { return std::nullopt; },
                         [](std::vector<std::string>) -> asio::awaitable<void> { co_return; }}));
  auto controller = std::make_unique<ServerController>(container);
  loop.start();

  std::vector<double> millis;
  for (int i = 0; i < rounds; ++i) {
    // Each round is one coroutine on the loop, and get() holds main until it ends, so rounds never
    // overlap and the references to main's locals stay valid.
    const double took = asio::co_spawn(
                            loop.executor(),
                            [&]() -> asio::awaitable<double> {
                              // The clock starts inside the coroutine, which leaves the hand-over
                              // from main to the loop out of the figure.
                              const auto start = std::chrono::steady_clock::now();
                              auto state = co_await controller->start("Bench", port);
                              // Taken before the stop below, so the figure covers the start alone.
                              const std::chrono::duration<double, std::milli> elapsed =
                                  std::chrono::steady_clock::now() - start;
                              // The exception travels through the future to get() in main, where
                              // nothing catches it, so the program ends instead of reporting a
                              // round without a start.
                              if (!state) throw std::runtime_error("server was running");
                              // Awaited so that the next round, which uses the same port, begins
                              // only after the stop has completed.
                              co_await controller->stop();
                              co_return elapsed.count();
                            },
                            asio::use_future)
                            .get();
    millis.push_back(took);
    std::printf("round %d: %.2f ms\n", i + 1, took);
  }
  // The controller is destroyed on the loop its coroutines ran on, not on main's thread.
  asio::co_spawn(
      loop.executor(),
      [&]() -> asio::awaitable<void> {
        controller.reset();
        co_return;
      },
      asio::use_future)
      .get();
  std::sort(millis.begin(), millis.end());
  // An even count takes the mean of the two middle values: with 4 rounds, those at indexes 1 and
  // 2.
  const double median =
      rounds % 2 ? millis[rounds / 2] : (millis[rounds / 2 - 1] + millis[rounds / 2]) / 2;
  std::printf("median %.2f ms over %d rounds\n", median, rounds);
}
