#pragma once
// The peers seen on the network and everything that keeps that list true: verified upserts,
// removals, passive sightings, the heartbeat, the probe wrappers and the per-device scans.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "discovery/bounded_task_pool.hpp"
#include "discovery/discovery_environment.hpp"
#include "discovery/peer_probe_client.hpp"
#include "platform/state/provider_container.hpp"
#include "platform/state/state_notifier.hpp"
#include "records/device.hpp"

namespace qv {

class OneShotEvent;

// What the notifier drives of the UDP announcements (the MulticastService).
class MulticastControl {
 public:
  virtual ~MulticastControl() = default;
  virtual asio::awaitable<void> sendAnnouncement(bool exit, bool force, bool burst) = 0;
  virtual asio::awaitable<void> startListenerChained() = 0;
  virtual asio::awaitable<bool> stopListenerChained() = 0;
  virtual void clearInterfaceCache() = 0;
};

using DiscoveryTime = std::chrono::system_clock::time_point;

inline constexpr std::chrono::seconds kHeartbeatInterval{15};
inline constexpr std::chrono::seconds kSuspectRecheckDelay{2};
inline constexpr std::chrono::seconds kRecentPassiveSighting{300};
inline constexpr std::chrono::seconds kStaleDeviceAge{600};
inline constexpr std::chrono::seconds kPresencePruneInterval{30};
inline constexpr std::chrono::seconds kCheckIntervalWithSighting{180};
inline constexpr std::chrono::seconds kCheckIntervalWithoutSighting{30};
inline constexpr std::chrono::seconds kHelloReuseWindow{5};
inline constexpr std::chrono::seconds kQuickCheckInterval{20};
// Bounds of the tables that datagrams and records from the network can grow.
inline constexpr std::size_t kMaxPresenceRecords = 1024;
inline constexpr std::size_t kMaxHelloKeys = 1024;

struct PresenceRecord {
  std::optional<DiscoveryTime> lastContact;
  std::optional<DiscoveryTime> udpSeen;
  std::optional<DiscoveryTime> mdnsSeen;
  std::optional<DiscoveryTime> lastCheck;
  int failedChecks = 0;
};

int heartbeatLimit();
int probePoolLimit();

// Owned by a shared_ptr: a heartbeat pass keeps it until the pass ends; the heartbeat's
// loop and the suspects' timer hold it weakly.
class NearbyDevicesNotifier : public StateNotifier<NearbyDevicesState>,
                              public std::enable_shared_from_this<NearbyDevicesNotifier> {
 public:
  NearbyDevicesNotifier(asio::any_io_executor executor, std::shared_ptr<DiscoveryEnvironment> env,
                        std::shared_ptr<PeerProbeClient> probes, DiscoveryClock clock);
  ~NearbyDevicesNotifier() override;
  // The periodic heartbeat (every kHeartbeatInterval); once, after construction.
  void startHeartbeat();

  // Presence.
  void upsertDevice(const Device& device);
  bool removeDeviceByIp(const std::string& ip,
                        const std::optional<std::string>& expectedFingerprint = std::nullopt);
  void markPresence(const std::string& fingerprint, PresenceSource source);
  std::optional<Device> deviceByFingerprint(const std::string& fingerprint) const;
  std::optional<Device> deviceAt(const std::string& ip) const;
  void markDeviceLost(const std::string& fingerprint, const std::string& ip, std::int64_t port);
  void pruneStaleDevices();
  void heartbeatTick();
  void clearDevices();
  void setScanning(bool flag);
  bool isDiscoverable() const { return state().discoverable; }
  void setDiscoverable(bool flag);
  void requestAnnouncement(bool force, bool burst = true);
  void dispose();

  // The listed devices in the order they were first listed.
  std::vector<Device> listedDevices() const;
  std::optional<DiscoveryTime> lastSeen(const Device& device, DiscoveryTime now) const;
  const PresenceRecord* presenceOf(const std::string& fingerprint) const;
  const std::set<std::string>& suspects() const { return suspects_; }
  bool heartbeatRunning() const { return heartbeatRun_ != nullptr; }
  // Completes when the running heartbeat pass (if any) ends.
  asio::awaitable<void> heartbeatPass();

  // Probes.
  asio::awaitable<std::optional<Device>> probeInfo(std::string ip, std::int64_t port,
                                                   std::optional<std::string> expected);
  asio::awaitable<std::pair<std::string, std::optional<Device>>> checkDevice(std::string ip,
                                                                             std::int64_t port,
                                                                             std::string expected);
  asio::awaitable<std::optional<Device>> sendHello(std::string ip, std::int64_t port,
                                                   std::optional<std::string> expected);
  // A hello to each of `devices` (those listed before this device took a new name or port),
  // at most the probe pool's limit at once: a hello carries the name and port, so each peer
  // has them at once instead of at its own next hello, which its reuse may put off.
  asio::awaitable<void> greet(std::vector<Device> devices);

  // Scans.
  asio::awaitable<void> quickCheck(bool force = false);
  asio::awaitable<void> probeSavedDevices(std::vector<FavoriteDevice> trusted);
  asio::awaitable<void> scanNetwork(std::set<std::string> excluded, std::string localAddress,
                                    std::int64_t port, std::optional<int> concurrency);
  asio::awaitable<bool> scanRange(std::set<std::string> excluded, std::int64_t port,
                                  std::string rangeText);

  // UDP announcements.
  void attachMulticast(std::shared_ptr<MulticastControl> multicast);
  MulticastControl* multicast() { return multicast_.get(); }
  asio::awaitable<void> announceExit();
  asio::awaitable<bool> restartMulticast();

  DiscoveryEnvironment& environment() { return *env_; }
  asio::any_io_executor executor() const { return executor_; }
  DiscoveryTime now() const { return clock_(); }

 private:
  // A running heartbeat pass or quick check that others can wait for.
  using Run = OneShotEvent;
  struct HelloFlight;

  void publishDevices(OrderedMap<Device> devices);
  PresenceRecord& presenceFor(const std::string& fingerprint);
  void prunePresence(DiscoveryTime now);
  void dropSuspect(const std::string& fingerprint);
  void scheduleSuspectRerun();
  bool isDue(const Device& device, DiscoveryTime now) const;
  bool recentPassive(const PresenceRecord& record, DiscoveryTime now) const;
  void dispatchEndpointUpdate(const Device& device);
  void rememberHello(const std::string& key, DiscoveryTime now);
  void forgetHellosAfterRename();
  asio::awaitable<void> runHeartbeatPass(std::shared_ptr<Run> run);
  asio::awaitable<void> runQuickCheck(std::shared_ptr<Run> run);
  asio::awaitable<std::optional<Device>> helloAndUpsert(std::string ip, std::int64_t port,
                                                        std::optional<std::string> expected);
  std::optional<Device> cachedHelloResult(const std::optional<Device>& listed,
                                          const std::optional<std::string>& expected);
  asio::awaitable<void> drainSubnetScan(std::string localAddress, std::int64_t port,
                                        std::set<std::string> excluded, int concurrency);

  asio::any_io_executor executor_;
  std::shared_ptr<DiscoveryEnvironment> env_;
  std::shared_ptr<PeerProbeClient> probes_;
  DiscoveryClock clock_;
  std::shared_ptr<MulticastControl> multicast_;

  std::map<std::string, DiscoveryTime> lastContactByIp_;
  std::map<std::string, PresenceRecord> presence_;
  std::set<std::string> suspects_;
  asio::steady_timer heartbeatTimer_;
  std::shared_ptr<asio::steady_timer> suspectTimer_;
  std::shared_ptr<Run> heartbeatRun_;
  std::optional<DiscoveryTime> lastPresencePrune_;
  std::map<std::string, std::shared_ptr<HelloFlight>> pendingHellos_;
  std::map<std::string, DiscoveryTime> lastHelloAt_;
  // The name this device's hellos carried while `lastHelloAt_` was kept.
  std::string helloAlias_;
  std::shared_ptr<Run> quickCheckRun_;
  std::optional<DiscoveryTime> lastQuickCheckEnd_;
  std::map<std::string, std::shared_ptr<BoundedTaskPool<std::optional<Device>>>> runningScans_;
  bool heartbeatStarted_ = false;
};

extern const Provider<NearbyDevicesNotifier> nearbyDevicesProvider;

}  // namespace qv
