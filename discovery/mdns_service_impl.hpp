#pragma once
// The multicast DNS service on our DNS-SD layer (platform/mdns): browses for peers, resolves
// them, verifies each by a hello probe against the fingerprint it advertises and keeps the
// verified endpoint by service name; advertises this device with its fingerprint and
// addresses. Browse start, stop and recovery run one after another on one chain; stale work
// is dropped by generation counters, not cancelled. Nothing here fails to its callers.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/mdns_service.hpp"
#include "platform/mdns/mdns_browser.hpp"
#include "platform/mdns/mdns_responder.hpp"
#include "platform/state/provider_container.hpp"
#include "records/device.hpp"

namespace qv {

class OneShotEvent;

inline constexpr std::string_view kMdnsServiceType = "_kavrel-zentrove._tcp";
inline constexpr std::string_view kMdnsProtocolVersion = "L10";
inline constexpr std::string_view kMdnsFallbackName = "Quorvane";
// "ip4=" plus the value fills one 255-byte TXT string.
inline constexpr std::size_t kMaxIp4TxtLength = 251;
inline constexpr int kMaxBrowseRetries = 3;
// A browse that ran this long before failing earns fresh retries.
inline constexpr std::chrono::seconds kBrowseRetryResetAge{60};

struct MdnsEndpoint {
  std::string ip;
  std::int64_t port = 0;
  std::string fingerprint;
  bool operator==(const MdnsEndpoint&) const = default;
};

// What the service reads of and tells to the rest of the application.
class MdnsServicePorts {
 public:
  virtual ~MdnsServicePorts() = default;
  virtual std::string ownFingerprint() const = 0;
  virtual std::string deviceName() const = 0;
  virtual std::vector<std::string> localIps() const = 0;
  virtual void networkLog(std::string line) = 0;
  virtual std::optional<Device> deviceByFingerprint(const std::string& fingerprint) const = 0;
  virtual void markPresence(const std::string& fingerprint) = 0;
  virtual void markDeviceLost(const std::string& fingerprint, const std::string& ip,
                              std::int64_t port) = 0;
  virtual asio::awaitable<std::optional<Device>> sendHello(
      std::string ip, std::int64_t port, std::optional<std::string> expectedFingerprint) = 0;
};

// The DNS-SD layer and time, replaceable by tests.
struct MdnsPlatform {
  std::function<std::unique_ptr<mdns::MdnsBrowser>()> makeBrowser;
  std::function<std::unique_ptr<mdns::MdnsResponder>()> makeResponder;
  // Calls `fire` once after `delay` on the executor; the returned function cancels it.
  std::function<std::function<void()>(std::chrono::milliseconds delay, std::function<void()> fire)>
      startTimer;
  std::function<std::chrono::steady_clock::time_point()> now;
};

// Real browsers and responders on the usable interfaces, steady timers and clock.
MdnsPlatform systemMdnsPlatform(asio::any_io_executor executor);

// The advertised instance name: the device name as stored, blanks kept, "Quorvane" when it is
// blank, cut to one DNS label (63 bytes on a UTF-8 boundary).
std::string advertisedInstanceName(const std::string& deviceName);
// The "ip4" TXT value: the IPv4 addresses in order, comma-joined, while they fit in 251
// characters; none when no address fits.
std::optional<std::string> buildIp4TxtValue(const std::vector<std::string>& addresses);
int candidateScore(const std::string& candidate, const std::vector<std::string>& localIps,
                   const std::optional<std::string>& knownIp);
// The addresses worth a hello probe, best first: private unicast addresses from "ip4", then
// the resolved host addresses, ranked by candidateScore (ties keep that order).
std::vector<std::string> rankCandidateAddresses(const mdns::ServiceInfo& service,
                                                const std::vector<std::string>& localIps,
                                                const std::optional<std::string>& knownIp);

class MdnsServiceImpl : public MdnsService, public std::enable_shared_from_this<MdnsServiceImpl> {
 public:
  MdnsServiceImpl(asio::any_io_executor executor, std::shared_ptr<MdnsServicePorts> ports,
                  MdnsPlatform platform);
  ~MdnsServiceImpl() override;

  // Both do their bookkeeping at the call and complete when their chained step has run.
  asio::awaitable<void> startBrowsing() override;
  asio::awaitable<void> stopBrowsing() override;
  asio::awaitable<void> advertise(int port) override;
  asio::awaitable<void> stopAdvertising() override;

  const std::map<std::string, MdnsEndpoint>& endpoints() const { return endpoints_; }
  bool browsing() const { return discovery_ != nullptr; }
  bool recoveryPending() const { return static_cast<bool>(cancelRecovery_); }
  bool advertising() const { return broadcast_ != nullptr; }
  // The name the broadcast holds now (after any rename), or empty.
  const std::string& advertisedName() const { return advertisedName_; }

 private:
  // A completion that any number of coroutines can wait for.
  using Signal = OneShotEvent;
  struct ChainStep {
    std::function<asio::awaitable<void>()> run;
    std::shared_ptr<Signal> done;
  };

  std::shared_ptr<Signal> runBrowseOperation(std::function<asio::awaitable<void>()> operation);
  static asio::awaitable<void> drainChain(std::shared_ptr<MdnsServiceImpl> self);
  static asio::awaitable<void> waitFor(std::shared_ptr<MdnsServiceImpl> keep,
                                       std::shared_ptr<Signal> signal);
  asio::awaitable<void> stopStep();
  void spawnLogged(asio::awaitable<void> task, std::string label);
  asio::awaitable<void> startIfCurrent(std::uint64_t generation);
  void startBrowse();
  void stopBrowse();
  void cancelRecovery();
  void scheduleBrowseRecovery(std::uint64_t generation);
  asio::awaitable<void> recoverBrowse(std::uint64_t generation, std::uint64_t failed);
  void onBrowseEvent(const mdns::BrowseEvent& event, std::uint64_t generation,
                     std::uint64_t resolveGeneration, const std::string& own,
                     std::uint64_t browser);
  void onBrowseError(const mdns::BrowseEvent& event, std::uint64_t generation,
                     std::uint64_t browser);
  void resolveIfNeeded(const mdns::ServiceInfo& service);
  void onServiceLost(const mdns::ServiceInfo& service, std::uint64_t resolveGeneration);
  asio::awaitable<void> verifyService(mdns::ServiceInfo service, std::string own,
                                      std::uint64_t resolveGeneration);
  asio::awaitable<void> verifyEndpoints(mdns::ServiceInfo service,
                                        std::optional<std::string> fingerprint,
                                        std::uint64_t resolveGeneration);
  void recordEndpoint(const mdns::ServiceInfo& service, const Device& device,
                      const std::optional<std::string>& fingerprint, bool known);

  static asio::awaitable<void> runAdvertiseStartup(std::shared_ptr<MdnsServiceImpl> self,
                                                   std::shared_ptr<Signal> signal, int port);
  asio::awaitable<void> advertiseStart(int port);
  void onAdvertiseEvent(const mdns::AdvertiseEvent& event, std::uint64_t responder);

  asio::any_io_executor executor_;
  std::shared_ptr<MdnsServicePorts> ports_;
  MdnsPlatform platform_;

  // Advertising.
  // Events name the browser or responder that sent them by a serial number, never by an
  // address a successor could reuse.
  std::uint64_t lastSerial_ = 0;
  std::shared_ptr<mdns::MdnsResponder> broadcast_;
  std::uint64_t broadcastSerial_ = 0;
  std::string advertisedName_;
  std::shared_ptr<Signal> advertiseStartup_;

  // Browsing.
  std::shared_ptr<mdns::MdnsBrowser> discovery_;
  std::uint64_t discoverySerial_ = 0;
  std::deque<ChainStep> chain_;
  bool chainRunning_ = false;
  std::function<void()> cancelRecovery_;
  int retries_ = 0;
  std::uint64_t browseGeneration_ = 0;
  std::optional<std::chrono::steady_clock::time_point> browseStartedAt_;
  std::uint64_t resolveGeneration_ = 0;
  std::map<std::string, MdnsEndpoint> endpoints_;
  std::map<std::string, std::shared_ptr<Signal>> verifications_;
};

// The service over the application's registry (settings, identity, network state, nearby
// devices, network log) on the discovery executor.
std::shared_ptr<MdnsService> makeRegistryMdnsService(ProviderContainer& container);

}  // namespace qv
