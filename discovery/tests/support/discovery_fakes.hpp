/*
 * Lets discovery code run in tests without a network. A test sets what the environment reports
 * through public fields, registers the devices that answer, runs a coroutine to its end and then
 * reads the recorded calls and peaks. Nothing here takes a lock, so the fakes belong to the one
 * thread that runs the io_context.
 */
#pragma once
// Stand-ins for the environment and the probe client, a hand-moved clock, and a helper that
// runs one coroutine to its end on a test's io_context.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "discovery/discovery_environment.hpp"
#include "discovery/peer_probe_client.hpp"

namespace qv::test {

namespace asio = boost::asio;
using namespace std::chrono_literals;

struct FakeClock {
  // A fixed start, 50 years of 365 days after the epoch, so that results do not hang on the wall
  // clock.
  std::chrono::system_clock::time_point now{std::chrono::hours(24 * 365 * 50)};
  DiscoveryClock clock() {
    // Reads the field at each call, so a later advance shows at once. The FakeClock must stay in
    // place and outlive the function.
    return [this] { return now; };
  }
  void advance(std::chrono::system_clock::duration by) { now += by; }
};

class FakeEnvironment : public DiscoveryEnvironment {
 public:
  // Reset it to play a stopped server.
  std::optional<RunningServer> server = RunningServer{"Here", 41288};
  SettingsState settingsState;
  std::string fingerprint = "0000000000000000000000000000000000000000";
  std::vector<std::string> log;
  std::vector<std::string> endpointUpdates;  // "fingerprint ip:port"
  std::vector<FavoriteDevice> trusted;
  std::vector<std::string> scanList;

  std::optional<RunningServer> runningServer() const override { return server; }
  SettingsState settings() const override { return settingsState; }
  std::string ownFingerprint() const override { return fingerprint; }
  void networkLog(std::string line) override { log.push_back(std::move(line)); }
  asio::awaitable<void> updateTrustedEndpoint(std::string fp, std::string, std::string ip,
                                              std::int64_t port) override {
    endpointUpdates.push_back(fp + " " + ip + ":" + std::to_string(port));
    co_return;
  }
  std::vector<FavoriteDevice> trustedDevices() const override { return trusted; }
  std::vector<std::string> legacyScanList() const override { return scanList; }
  asio::awaitable<void> startBrowsing() override { co_return; }

  std::size_t countLog(const std::string& line) const {
    std::size_t n = 0;
    // The comparison adds 1 for an equal line and 0 otherwise; part of a line does not count.
    for (const auto& entry : log) n += entry == line;
    return n;
  }
};

// Answers with the device registered for an ip (else none) after `delay`.
class FakeProbeClient : public PeerProbeClient {
 public:
  explicit FakeProbeClient(asio::io_context& io) : io_(io) {}

  // Keyed by ip alone: the port a probe asks for does not change the answer.
  std::map<std::string, Device> answers;
  std::chrono::milliseconds delay{0};
  std::vector<std::string> infoCalls;   // ip
  std::vector<std::string> helloCalls;  // ip:port
  int inFlight = 0;
  int maxInFlight = 0;
  std::map<std::uint32_t, int> inFlightPerNetwork;
  std::map<std::uint32_t, int> maxPerNetwork;

  asio::awaitable<std::optional<Device>> probeInfoRequest(
      bool, std::string ip, std::int64_t, std::optional<std::string> expected) override {
    // Recorded before the wait, so a probe that finds nobody still counts as a call.
    infoCalls.push_back(ip);
    co_return co_await answer(ip, expected);
  }
  asio::awaitable<std::optional<Device>> helloRequest(std::optional<std::string> expected,
                                                      std::string ip, std::int64_t port) override {
    helloCalls.push_back(ip + ":" + std::to_string(port));
    co_return co_await answer(ip, expected);
  }

  // A second device with the same ip replaces the first.
  void answer(const Device& device) { answers[device.ip] = device; }

 private:
  asio::awaitable<std::optional<Device>> answer(std::string ip,
                                                std::optional<std::string> expected);
  asio::io_context& io_;
};

// An empty alias becomes "Peer " and the ip.
Device device(const std::string& ip, const std::string& fingerprint, std::int64_t port = 41288,
              const std::string& alias = "");

// Runs `work` on `io` until it ends; rethrows its failure.
template <class T>
T runToEnd(asio::io_context& io, asio::awaitable<T> work) {
  std::optional<T> value;
  std::exception_ptr failure;
  bool done = false;
  asio::co_spawn(io, std::move(work), [&](std::exception_ptr e, T v) {
    failure = e;
    // With an exception set, v carries no result, so value stays empty and the failure is rethrown
    // below.
    if (!e) value.emplace(std::move(v));
    done = true;
  });
  // An io_context that ran out of work counts as stopped, and run_one would return 0 at once
  // without this.
  io.restart();
  // One handler at a time, so the loop ends as soon as the work is done, even if other timers are
  // still pending.
  while (!done && io.run_one()) {
  }
  if (failure) std::rethrow_exception(failure);
  return std::move(*value);
}

// Needs its own overload: a void coroutine hands its handler the exception alone, with no value to
// keep.
inline void runToEnd(asio::io_context& io, asio::awaitable<void> work) {
  std::exception_ptr failure;
  bool done = false;
  asio::co_spawn(io, std::move(work), [&](std::exception_ptr e) {
    failure = e;
    done = true;
  });
  io.restart();
  while (!done && io.run_one()) {
  }
  if (failure) std::rethrow_exception(failure);
}

// Runs whatever is ready now (detached tasks that do not wait on timers).
inline void settle(asio::io_context& io) {
  io.restart();
  io.poll();
}

}  // namespace qv::test
