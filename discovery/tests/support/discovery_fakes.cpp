/*
 * Holds the answer that both kinds of fake probe share, and the builder of test devices. A probe
 * counts itself in, waits, counts itself out and only then looks up its device, so the peaks show
 * how many probes overlapped.
 */
#include "discovery/tests/support/discovery_fakes.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cctype>

#include "discovery/ipv4_address.hpp"

namespace qv::test {

asio::awaitable<std::optional<Device>> FakeProbeClient::answer(
    std::string ip, std::optional<std::string> expected) {
  const std::uint32_t network = ipv4Number(ip).value_or(0) >> 8;
  ++inFlight;
  maxInFlight = std::max(maxInFlight, inFlight);
  maxPerNetwork[network] = std::max(maxPerNetwork[network], ++inFlightPerNetwork[network]);
  if (delay.count() > 0) {
    asio::steady_timer wait(io_, delay);
    // The error comes back as a value instead of an exception, so the counts below still go down.
    co_await wait.async_wait(asio::as_tuple(asio::use_awaitable));
  } else {
    // Suspends once even without a delay, so that other probes can start meanwhile.
    co_await asio::post(io_, asio::use_awaitable);
  }
  --inFlight;
  --inFlightPerNetwork[network];
  auto it = answers.find(ip);
  if (it == answers.end()) co_return std::nullopt;
  if (expected) {
    std::string a = *expected, b = it->second.fingerprint;
    for (auto& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (a != b) co_return std::nullopt;
  }
  co_return it->second;
}

Device device(const std::string& ip, const std::string& fingerprint, std::int64_t port,
              const std::string& alias) {
  Device d;
  d.ip = ip;
  d.port = port;
  d.fingerprint = fingerprint;
  d.alias = alias.empty() ? "Peer " + ip : alias;
  d.deviceType = DeviceType::windows;
  return d;
}

}  // namespace qv::test
