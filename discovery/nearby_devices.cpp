/*
 * Keeps the list of nearby devices, keyed by IP address, and checks over TCP that they still
 * answer. Hellos, heartbeat passes, quick checks and scans feed their answers into upsertDevice(),
 * while failed checks, exit announcements and old age lead to removal. Beside the published list
 * it holds presence records by fingerprint, contact times by address and a set of suspects, which
 * have to change together. A heartbeat pass and a quick check do not probe side by side: the pass
 * gives way and the quick check waits. Coroutines reread isDiscoverable() after waiting, since
 * discovery may have been switched off meanwhile, and no locks are used, so all calls belong on
 * one thread of control.
 */
#include "discovery/nearby_devices.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cctype>
#include <exception>

#include "discovery/ipv4_address.hpp"
#include "platform/async/one_shot_event.hpp"
#include "platform/async/spawn.hpp"
#include "platform/logger/logger.hpp"
#include "records/native_services.hpp"

namespace qv {
namespace {

constexpr int kDesktopHeartbeatLimit = 8;
constexpr int kOtherHeartbeatLimit = 4;
constexpr int kDesktopProbePool = 85;
constexpr int kOtherProbePool = 64;
// Hosts .1 to .254 of a /24; .0 and .255 are not probed.
constexpr std::uint32_t kHostsPerSubnet = 254;

const log::Logger& logger() {
  static const log::Logger instance("NearbyDevices");
  return instance;
}

std::string lower(std::string text) {
  // The cast to unsigned char matters: std::tolower has undefined behaviour for negative values,
  // which a plain char can hold.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Ignores letter case, so "AB12" and "ab12" name the same device.
bool sameFingerprint(const std::string& a, const std::string& b) {
  return lower(a) == lower(b);
}

// A missing time loses to a present one, and two missing times stay missing.
std::optional<DiscoveryTime> later(std::optional<DiscoveryTime> a, std::optional<DiscoveryTime> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

// Passive means the device was noticed through UDP or multicast DNS, not that it answered a
// request.
std::optional<DiscoveryTime> latestPassive(const PresenceRecord& record) {
  return later(record.udpSeen, record.mdnsSeen);
}

}  // namespace

// Caps both how many devices one pass takes and how many of its probes run at once. With 20
// devices due on a desktop, a pass checks 8 and leaves 12 to later passes.
int heartbeatLimit() {
  return isDesktop() ? kDesktopHeartbeatLimit : kOtherHeartbeatLimit;
}
int probePoolLimit() {
  return isDesktop() ? kDesktopProbePool : kOtherProbePool;
}

// Shared by the caller that sends a hello and those that arrive while it is under way. `result`
// and `error` have to be written before set(), because waiters read the flight as soon as they
// wake.
struct NearbyDevicesNotifier::HelloFlight : Run {
  using Run::Run;
  std::optional<Device> result;
  std::exception_ptr error;
};

NearbyDevicesNotifier::NearbyDevicesNotifier(asio::any_io_executor executor,
                                             std::shared_ptr<DiscoveryEnvironment> env,
                                             std::shared_ptr<PeerProbeClient> probes,
                                             DiscoveryClock clock)
    : executor_(executor),
      env_(std::move(env)),
      probes_(std::move(probes)),
      clock_(std::move(clock)),
      heartbeatTimer_(executor) {}

// Needs a notifier owned by a shared_ptr: without one weak_from_this() is empty and the loop ends
// on its first round. Repeated calls do nothing.
void NearbyDevicesNotifier::startHeartbeat() {
  if (heartbeatStarted_) return;
  heartbeatStarted_ = true;
  // The loop waits without end: it holds the notifier weakly and stops once it is gone.
  auto loop = [](std::weak_ptr<NearbyDevicesNotifier> weak) -> asio::awaitable<void> {
    for (;;) {
      // A plain pointer lets `self` go out of scope before the wait; a strong reference held
      // across it would keep the notifier alive for good.
      asio::steady_timer* timer = nullptr;
      if (auto self = weak.lock()) {
        self->heartbeatTimer_.expires_after(kHeartbeatInterval);
        timer = &self->heartbeatTimer_;
      } else {
        co_return;
      }
      // The timer dies with the notifier, which cancels this wait first.
      auto [error] = co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
      auto self = weak.lock();
      // Cancelling the timer in dispose() shows up here as an error and ends the loop.
      if (error || !self) co_return;
      self->heartbeatTick();
    }
  };
  spawnDetached(executor_, "run the presence heartbeat", loop(weak_from_this()));
}

NearbyDevicesNotifier::~NearbyDevicesNotifier() {
  dispose();
}

// Returns copies, so callers can add or remove devices while they walk the result.
std::vector<Device> NearbyDevicesNotifier::listedDevices() const {
  std::vector<Device> out;
  out.reserve(state().devices.size());
  for (const auto& [ip, device] : state().devices) out.push_back(device);
  return out;
}

std::optional<Device> NearbyDevicesNotifier::deviceAt(const std::string& ip) const {
  const auto& devices = state().devices;
  if (auto it = devices.find(ip); it != devices.end()) return it->second;
  return std::nullopt;
}

// The list is replaced as a whole: callers copy it, edit the copy and hand it over here, which
// makes several removals one state change.
void NearbyDevicesNotifier::publishDevices(OrderedMap<Device> devices) {
  setState(state().copyWith({.devices = std::move(devices)}));
}

// Finds or creates the record for a fingerprint, making room first when the table is full. The
// reference points into presence_ and must not be used once that record is erased. If listed
// devices hold all the records, nothing is evicted and the table grows past its limit.
PresenceRecord& NearbyDevicesNotifier::presenceFor(const std::string& fingerprint) {
  if (auto it = presence_.find(fingerprint); it != presence_.end()) return it->second;
  if (presence_.size() >= kMaxPresenceRecords) {
    prunePresence(now());
    if (presence_.size() >= kMaxPresenceRecords) {
      // Still full of sightings: give up the oldest one that no listed device needs.
      auto oldest = presence_.end();
      for (auto it = presence_.begin(); it != presence_.end(); ++it) {
        if (deviceByFingerprint(it->first)) continue;
        // An empty optional compares less than any time, so a record without a sighting would be
        // the first to go.
        if (oldest == presence_.end() || latestPassive(it->second) < latestPassive(oldest->second))
          oldest = it;
      }
      if (oldest != presence_.end()) presence_.erase(oldest);
    }
  }
  return presence_[fingerprint];
}

// Lookup without the side effects of presenceFor(): it neither creates nor evicts, and gives null
// for an unknown fingerprint.
const PresenceRecord* NearbyDevicesNotifier::presenceOf(const std::string& fingerprint) const {
  auto it = presence_.find(fingerprint);
  return it == presence_.end() ? nullptr : &it->second;
}

bool NearbyDevicesNotifier::recentPassive(const PresenceRecord& record, DiscoveryTime now) const {
  const auto latest = latestPassive(record);
  return latest && now - *latest <= kRecentPassiveSighting;
}

// Combines the last answer with the last sighting and takes the later. Contact at the current
// address has priority over the time in the fingerprint's record, which serves when the address
// has none. A sighting counts only while recent: contact 60 s ago and a recent sighting 5 s ago
// give 5 s.
std::optional<DiscoveryTime> NearbyDevicesNotifier::lastSeen(const Device& device,
                                                             DiscoveryTime now) const {
  std::optional<DiscoveryTime> contact;
  const PresenceRecord* record = presenceOf(device.fingerprint);
  if (auto it = lastContactByIp_.find(device.ip); it != lastContactByIp_.end()) {
    contact = it->second;
  } else if (record) {
    contact = record->lastContact;
  }
  std::optional<DiscoveryTime> passive;
  if (record && recentPassive(*record, now)) passive = latestPassive(*record);
  return later(contact, passive);
}

// The recheck timer exists for suspects, so clearing the last one cancels it.
void NearbyDevicesNotifier::dropSuspect(const std::string& fingerprint) {
  suspects_.erase(fingerprint);
  if (suspects_.empty() && suspectTimer_) {
    suspectTimer_->cancel();
    suspectTimer_.reset();
  }
}

void NearbyDevicesNotifier::dispatchEndpointUpdate(const Device& device) {
  // The environment and device go in as parameters, which are copied into the coroutine frame.
  // Captures would live in the lambda object, which is gone once this method returns. Holding the
  // environment instead of the notifier also lets the update finish after the notifier is
  // destroyed.
  auto update = [](std::shared_ptr<DiscoveryEnvironment> env, Device d) -> asio::awaitable<void> {
    try {
      auto pending = env->updateTrustedEndpoint(d.fingerprint, d.alias, d.ip, d.port);
      co_await std::move(pending);
    } catch (const std::exception& error) {
      logger().warning("Failed to update the trusted device's endpoint", error.what());
    }
  };
  spawnDetached(executor_, "update a trusted device's endpoint", update(env_, device));
}

// Records a device that has just answered. The times, the failure count and the suspicion are
// refreshed even if nothing about the device changed; the list is published only on a difference.
void NearbyDevicesNotifier::upsertDevice(const Device& device) {
  const auto at = now();
  lastContactByIp_[device.ip] = at;
  auto& record = presenceFor(device.fingerprint);
  record.lastContact = at;
  record.lastCheck = at;
  record.failedChecks = 0;
  dropSuspect(device.fingerprint);

  std::optional<Device> existing;
  for (const auto& listed : listedDevices()) {
    if (listed.fingerprint == device.fingerprint) {
      existing = listed;
      break;
    }
  }
  // Stops here for an unchanged device, so routine checks cause no state change, endpoint update
  // or log line.
  if (existing && *existing == device) return;

  auto devices = state().devices;
  std::optional<std::string> oldIp;
  if (existing && existing->ip != device.ip) {
    oldIp = existing->ip;
    lastContactByIp_.erase(*oldIp);
    devices.erase(*oldIp);
  }
  // Whatever other device was listed at this address is replaced, since the list has one entry per
  // address.
  devices.insert_or_assign(device.ip, device);
  publishDevices(std::move(devices));
  dispatchEndpointUpdate(device);
  if (oldIp) {
    env_->networkLog("[TCP] Updated " + device.alias + ", " + *oldIp + " => " + device.ip);
  } else if (!existing) {
    env_->networkLog("[TCP] Discovered " + device.alias + ", " + device.ip);
  } else {
    env_->networkLog("[TCP] Updated " + device.alias + ", " + device.ip);
  }
}

// Returns true if a device was removed. Exit announcements pass the fingerprint they claim and are
// refused on a mismatch; this class's own failed checks pass none and remove whatever is listed at
// the address.
bool NearbyDevicesNotifier::removeDeviceByIp(const std::string& ip,
                                             const std::optional<std::string>& expected) {
  const auto device = deviceAt(ip);
  if (!device) return false;
  if (expected && !sameFingerprint(*expected, device->fingerprint)) {
    env_->networkLog("[UDP] Ignored exit announcement from " + ip + " with mismatched fingerprint");
    return false;
  }
  lastContactByIp_.erase(ip);
  auto devices = state().devices;
  devices.erase(ip);
  publishDevices(std::move(devices));
  dropSuspect(device->fingerprint);
  presence_.erase(device->fingerprint);
  return true;
}

// Keeps a record if its device is listed or was sighted recently; others hold nothing later
// decisions need.
void NearbyDevicesNotifier::prunePresence(DiscoveryTime at) {
  for (auto it = presence_.begin(); it != presence_.end();) {
    if (!deviceByFingerprint(it->first) && !recentPassive(it->second, at)) {
      it = presence_.erase(it);
    } else {
      ++it;
    }
  }
}

// Notes a sighting without listing the device; it takes an answer to a request to get into the
// list. Pruning here is spaced by kPresencePruneInterval, so a stream of announcements does not
// walk the table each time.
void NearbyDevicesNotifier::markPresence(const std::string& fingerprint, PresenceSource source) {
  if (fingerprint.empty()) return;
  const auto at = now();
  if (!lastPresencePrune_ || at - *lastPresencePrune_ >= kPresencePruneInterval) {
    lastPresencePrune_ = at;
    prunePresence(at);
  }
  auto& record = presenceFor(fingerprint);
  (source == PresenceSource::udp ? record.udpSeen : record.mdnsSeen) = at;
}

// An empty fingerprint matches nothing, not even a device listed without one.
std::optional<Device> NearbyDevicesNotifier::deviceByFingerprint(
    const std::string& fingerprint) const {
  if (fingerprint.empty()) return std::nullopt;
  for (const auto& device : listedDevices()) {
    if (sameFingerprint(device.fingerprint, fingerprint)) return device;
  }
  return std::nullopt;
}

// A lost report does not remove the device by itself. It withdraws the multicast DNS sighting,
// marks the device as suspect and asks for a check, whose outcome decides.
void NearbyDevicesNotifier::markDeviceLost(const std::string& fingerprint, const std::string& ip,
                                           std::int64_t port) {
  auto device = deviceByFingerprint(fingerprint);
  if (!device) {
    // If the fingerprint is not listed, address and port together identify the device, so a report
    // without a usable fingerprint can still be matched.
    for (const auto& listed : listedDevices()) {
      if (listed.ip == ip && listed.port == port) {
        device = listed;
        break;
      }
    }
  }
  const std::string key = device ? device->fingerprint : fingerprint;
  if (key.empty()) return;
  // Uses find() because presenceFor() would create a record for a device that has just gone.
  if (auto it = presence_.find(key); it != presence_.end()) it->second.mdnsSeen.reset();
  if (!device) return;
  suspects_.insert(device->fingerprint);
  // If a pass is already running, this arms the suspect timer instead, and the device gets its
  // check later.
  heartbeatTick();
}

// Drops devices that have neither answered nor been recently sighted within kStaleDeviceAge; one
// with no known time counts as stale. No probe is sent.
void NearbyDevicesNotifier::pruneStaleDevices() {
  const auto at = now();
  prunePresence(at);
  if (state().devices.empty()) return;
  std::vector<Device> stale;
  for (const auto& device : listedDevices()) {
    const auto seen = lastSeen(device, at);
    if (!seen || at - *seen > kStaleDeviceAge) stale.push_back(device);
  }
  // Without this return the unchanged list would be published on each call.
  if (stale.empty()) return;
  auto devices = state().devices;
  for (const auto& device : stale) {
    lastContactByIp_.erase(device.ip);
    presence_.erase(device.fingerprint);
    suspects_.erase(device.fingerprint);
    devices.erase(device.ip);
  }
  if (suspects_.empty() && suspectTimer_) {
    suspectTimer_->cancel();
    suspectTimer_.reset();
  }
  publishDevices(std::move(devices));
}

// Starts a pass unless one is running. heartbeatRun_ is set before the coroutine is spawned, so a
// second tick in between cannot start another.
void NearbyDevicesNotifier::heartbeatTick() {
  if (heartbeatRun_) {
    scheduleSuspectRerun();
    return;
  }
  auto run = std::make_shared<Run>(executor_);
  heartbeatRun_ = run;
  // A pass is bounded by its probes' time limits: it keeps the notifier until it ends.
  auto pass = [](std::shared_ptr<NearbyDevicesNotifier> self,
                 std::shared_ptr<Run> current) -> asio::awaitable<void> {
    try {
      co_await self->runHeartbeatPass(current);
    } catch (const std::exception& error) {
      logger().warning("Heartbeat pass failed", error.what());
    }
    current->set();
    if (self->heartbeatRun_ == current) self->heartbeatRun_.reset();
    // Suspects that did not fit into this pass, or were reported while it ran, get another one
    // after a delay.
    self->scheduleSuspectRerun();
  };
  spawnDetached(executor_, "run a heartbeat pass", pass(shared_from_this(), run));
}

// Waits for the pass now running, if there is one, and does not start any. The local copy keeps
// the event alive after heartbeatRun_ is reset.
asio::awaitable<void> NearbyDevicesNotifier::heartbeatPass() {
  if (auto run = heartbeatRun_) co_await run->wait();
}

// Arms at most one timer, and only while a suspect is still listed, so the reruns end once the
// suspects have answered or been removed.
void NearbyDevicesNotifier::scheduleSuspectRerun() {
  if (suspectTimer_) return;
  bool anySuspectListed = false;
  for (const auto& device : listedDevices()) {
    if (suspects_.count(device.fingerprint)) anySuspectListed = true;
  }
  if (!anySuspectListed) return;
  auto timer = std::make_shared<asio::steady_timer>(executor_, kSuspectRecheckDelay);
  suspectTimer_ = timer;
  timer->async_wait([weak = weak_from_this(), timer](boost::system::error_code error) {
    auto self = weak.lock();
    // cancel() cannot recall a handler that is already queued with success. Comparing with
    // suspectTimer_ catches that case, and also a timer that has since been replaced.
    if (error || !self || self->suspectTimer_ != timer) return;
    // Cleared before the tick, because the tick may have to arm a new timer and
    // scheduleSuspectRerun() returns while one is set.
    self->suspectTimer_.reset();
    self->heartbeatTick();
  });
}

// A device with no record, no earlier check or no recent sign of life is due at once. Otherwise
// the interval since its last check decides, and a recent sighting selects which interval applies.
bool NearbyDevicesNotifier::isDue(const Device& device, DiscoveryTime at) const {
  const PresenceRecord* record = presenceOf(device.fingerprint);
  if (!record) return true;
  const auto seen = lastSeen(device, at);
  if (!seen || at - *seen > kStaleDeviceAge) return true;
  if (!record->lastCheck) return true;
  const auto interval =
      recentPassive(*record, at) ? kCheckIntervalWithSighting : kCheckIntervalWithoutSighting;
  return at - *record->lastCheck >= interval;
}

namespace {

// Carries the device as it was when probed, so an empty result can still be charged to the right
// fingerprint.
struct HeartbeatResult {
  Device device;
  std::string ip;
  std::optional<Device> result;
};

}  // namespace

asio::awaitable<void> NearbyDevicesNotifier::runHeartbeatPass(std::shared_ptr<Run>) {
  // Gives way to a scan or quick check, and does nothing without a running server.
  if (!isDiscoverable() || state().scanningNow || quickCheckRun_ || !env_->runningServer()) {
    co_return;
  }
  pruneStaleDevices();
  if (state().devices.empty()) co_return;
  const auto start = now();
  const int limit = heartbeatLimit();
  std::vector<Device> batch;
  const auto listed = listedDevices();
  // Suspects are taken first and the devices that are merely due fill the remaining places. With a
  // limit of 8, three suspects leave room for five others.
  for (const auto& device : listed) {
    if (static_cast<int>(batch.size()) >= limit) break;
    if (suspects_.count(device.fingerprint)) batch.push_back(device);
  }
  for (const auto& device : listed) {
    if (static_cast<int>(batch.size()) >= limit) break;
    if (!suspects_.count(device.fingerprint) && isDue(device, start)) batch.push_back(device);
  }
  if (batch.empty()) co_return;

  auto check = [](NearbyDevicesNotifier* self, Device device,
                  DiscoveryTime passStart) -> asio::awaitable<HeartbeatResult> {
    // Stamped with the start of the pass, so all devices in a batch count their next interval from
    // the same moment, however long a probe takes.
    self->presenceFor(device.fingerprint).lastCheck = passStart;
    auto pending = self->checkDevice(device.ip, device.port, device.fingerprint);
    auto [ip, result] = co_await std::move(pending);
    co_return HeartbeatResult{device, ip, result};
  };
  std::vector<BoundedTaskPool<HeartbeatResult>::Task> tasks;
  for (const auto& device : batch) {
    // Capturing `this` relies on heartbeatTick(), whose coroutine holds the notifier until the
    // pass ends.
    tasks.push_back([this, device, start, check] { return check(this, device, start); });
  }
  BoundedTaskPool<HeartbeatResult> pool(executor_, limit, std::move(tasks));
  for (;;) {
    auto item = co_await pool.next();
    // With discovery off the remaining results are empty without meaning failure, so they must not
    // count against the devices.
    if (!item || !isDiscoverable()) break;
    auto& record = presenceFor(item->device.fingerprint);
    if (item->result) {
      upsertDevice(*item->result);
      continue;
    }
    record.failedChecks += 1;
    const auto at = now();
    // A recent sighting earns one more chance. Such a device stays listed after its first failed
    // check and goes after the second in a row, while one without a sighting goes after the first.
    // An answer in between sets the count back to 0 in upsertDevice(). A spared suspect remains in
    // suspects_ and is rechecked soon.
    const int threshold = recentPassive(record, at) ? 2 : 1;
    const auto seen = lastSeen(item->device, at);
    if (record.failedChecks >= threshold || !seen || at - *seen > kStaleDeviceAge) {
      env_->networkLog("[TCP] Removed " + item->device.alias + ", " + item->ip + " after " +
                       std::to_string(record.failedChecks) + " failed heartbeat checks");
      removeDeviceByIp(item->ip);
    }
  }
}

void NearbyDevicesNotifier::clearDevices() {
  lastContactByIp_.clear();
  presence_.clear();
  suspects_.clear();
  if (suspectTimer_) {
    suspectTimer_->cancel();
    suspectTimer_.reset();
  }
  publishDevices({});
}

// While the flag is set, heartbeat passes return without probing.
void NearbyDevicesNotifier::setScanning(bool flag) {
  setState(state().copyWith({.scanningNow = flag}));
}

// Changes the flag alone. Running checks and scans notice it after their next wait; the multicast
// listener is started or stopped by restartMulticast().
void NearbyDevicesNotifier::setDiscoverable(bool flag) {
  setState(state().copyWith({.discoverable = flag}));
}

void NearbyDevicesNotifier::requestAnnouncement(bool force, bool burst) {
  if (!isDiscoverable() || !multicast_) return;
  spawnDetached(executor_, "send a UDP announcement",
                multicast_->sendAnnouncement(false, force, burst));
}

// Runs from the destructor too, so it must not call shared_from_this(), and a repeated call finds
// nothing left to cancel.
void NearbyDevicesNotifier::dispose() {
  heartbeatTimer_.cancel();
  if (suspectTimer_) {
    suspectTimer_->cancel();
    suspectTimer_.reset();
  }
  for (auto& [address, pool] : runningScans_) pool->cancel();
  runningScans_.clear();
}

// ---- probes ----

asio::awaitable<std::optional<Device>> NearbyDevicesNotifier::probeInfo(
    std::string ip, std::int64_t port, std::optional<std::string> expected) {
  // Asks one address for its details without listing the answer; the callers pass it to
  // upsertDevice().
  if (!isDiscoverable()) co_return std::nullopt;
  logger().fine("Requesting " + ip);
  auto pending = probes_->probeInfoRequest(false, ip, port, expected);
  auto device = co_await std::move(pending);
  if (device && isDiscoverable()) {
    // A failed endpoint update is logged and the device is still returned, because its answer is
    // valid either way.
    try {
      auto update =
          env_->updateTrustedEndpoint(device->fingerprint, device->alias, device->ip, device->port);
      co_await std::move(update);
    } catch (const std::exception& error) {
      logger().warning("Failed to update the trusted device's endpoint", error.what());
    }
  }
  co_return device;
}

asio::awaitable<std::pair<std::string, std::optional<Device>>> NearbyDevicesNotifier::checkDevice(
    std::string ip, std::int64_t port, std::string expected) {
  // The address travels with the result, so a caller reading results from a pool knows which
  // device failed to answer.
  std::pair<std::string, std::optional<Device>> out{ip, std::nullopt};
  if (!isDiscoverable()) co_return out;
  logger().fine("Checking " + ip);
  std::optional<std::string> expectedFingerprint(expected);
  auto pending = probes_->probeInfoRequest(false, ip, port, expectedFingerprint);
  auto device = co_await std::move(pending);
  // If discovery was switched off during the request, the answer is discarded and looks like a
  // failure. Callers therefore test isDiscoverable() before they remove anything.
  if (isDiscoverable()) out.second = std::move(device);
  co_return out;
}

// Checks a listed device against the fingerprint this caller expects; without an expectation any
// listed device will do.
std::optional<Device> NearbyDevicesNotifier::cachedHelloResult(
    const std::optional<Device>& listed, const std::optional<std::string>& expected) {
  if (!listed || !expected) return listed;
  if (sameFingerprint(listed->fingerprint, *expected)) return listed;
  env_->networkLog("[TCP] Ignored cached device fingerprint mismatch from " + listed->ip +
                   ": expected " + *expected + ", got " + listed->fingerprint);
  return std::nullopt;
}

// Keeps the table of hello times bounded. A new key on a full table first clears entries past the
// reuse window, which no longer have any effect, and then the oldest if that freed nothing.
// Updating a known key evicts nothing.
void NearbyDevicesNotifier::rememberHello(const std::string& key, DiscoveryTime at) {
  if (!lastHelloAt_.count(key) && lastHelloAt_.size() >= kMaxHelloKeys) {
    for (auto it = lastHelloAt_.begin(); it != lastHelloAt_.end();) {
      it = at - it->second >= kHelloReuseWindow ? lastHelloAt_.erase(it) : std::next(it);
    }
    if (lastHelloAt_.size() >= kMaxHelloKeys) {
      auto oldest = std::min_element(lastHelloAt_.begin(), lastHelloAt_.end(),
                                     [](auto& a, auto& b) { return a.second < b.second; });
      lastHelloAt_.erase(oldest);
    }
  }
  lastHelloAt_[key] = at;
}

void NearbyDevicesNotifier::forgetHellosAfterRename() {
  const auto server = env_->runningServer();
  std::string alias = server ? server->alias : env_->settings().deviceName;
  if (alias == helloAlias_) return;
  // A hello tells the peer this device's name: one sent under the old name stands in for
  // no later one, or a peer would keep that name until the window ran out.
  lastHelloAt_.clear();
  helloAlias_ = std::move(alias);
}

// Greets an address, with one request at a time for each address and port. Callers arriving
// meanwhile wait for it, and a recent hello to a device still listed is answered from the list.
// Empty means discovery is off, the target is unacceptable, no matching device answered or too
// many hellos are pending.
asio::awaitable<std::optional<Device>> NearbyDevicesNotifier::sendHello(
    std::string ip, std::int64_t port, std::optional<std::string> expected) {
  if (!isDiscoverable()) co_return std::nullopt;
  // The address comes from a datagram or a multicast DNS record: only private hosts.
  if (!isProbeableAddress(ip) || port < 1 || port > 65535) co_return std::nullopt;
  const std::string key = ip + ":" + std::to_string(port);
  if (auto it = pendingHellos_.find(key); it != pendingHellos_.end()) {
    auto flight = it->second;
    co_await flight->wait();
    // Waiters get the sender's exception as well. On success they read the list, not the flight's
    // result, because their expected fingerprint may differ from the sender's.
    if (flight->error) std::rethrow_exception(flight->error);
    co_return cachedHelloResult(deviceAt(ip), expected);
  }
  forgetHellosAfterRename();
  const auto at = now();
  const auto listed = deviceAt(ip);
  // Both conditions are needed: a recent hello that led to no listed device, or a listing under
  // another port, does not prevent a new request.
  if (listed && listed->port == port) {
    if (auto last = lastHelloAt_.find(key);
        last != lastHelloAt_.end() && at - last->second < kHelloReuseWindow) {
      co_return cachedHelloResult(listed, expected);
    }
  }
  if (pendingHellos_.size() >= kMaxHelloKeys) co_return std::nullopt;
  auto flight = std::make_shared<HelloFlight>(executor_);
  // Registered before the first suspension, so a second call for this key finds the flight and
  // does not send its own hello.
  pendingHellos_[key] = flight;
  rememberHello(key, at);
  try {
    auto pending = helloAndUpsert(ip, port, expected);
    flight->result = co_await std::move(pending);
  } catch (...) {
    flight->error = std::current_exception();
  }
  // Removed before the waiters are woken, so a later call starts afresh. The comparison protects
  // an entry that belongs to a different flight.
  if (auto it = pendingHellos_.find(key); it != pendingHellos_.end() && it->second == flight) {
    pendingHellos_.erase(it);
  }
  flight->set();
  if (flight->error) std::rethrow_exception(flight->error);
  co_return flight->result;
}

asio::awaitable<void> NearbyDevicesNotifier::greet(std::vector<Device> devices) {
  if (!isDiscoverable() || devices.empty()) co_return;
  std::vector<BoundedTaskPool<std::optional<Device>>::Task> tasks;
  for (auto& device : devices) {
    tasks.push_back([this, device = std::move(device)] {
      return sendHello(device.ip, device.port, device.fingerprint);
    });
  }
  BoundedTaskPool<std::optional<Device>> pool(executor_, probePoolLimit(), std::move(tasks));
  // Results are dropped because sendHello() has already listed the devices that answered; the loop
  // just drives the pool to its end.
  while (co_await pool.next()) {
  }
}

asio::awaitable<std::optional<Device>> NearbyDevicesNotifier::helloAndUpsert(
    std::string ip, std::int64_t port, std::optional<std::string> expected) {
  if (!isDiscoverable()) co_return std::nullopt;
  logger().fine("Sending /HELLO to " + ip);
  auto pending = probes_->helloRequest(expected, ip, port);
  auto device = co_await std::move(pending);
  if (device && isDiscoverable()) {
    upsertDevice(*device);
    try {
      auto update =
          env_->updateTrustedEndpoint(device->fingerprint, device->alias, device->ip, device->port);
      co_await std::move(update);
    } catch (const std::exception& error) {
      logger().warning("Failed to update the trusted device's endpoint", error.what());
    }
  }
  co_return device;
}

// ---- scans ----

asio::awaitable<void> NearbyDevicesNotifier::quickCheck(bool force) {
  // Loops because the situation can change during a wait: after a heartbeat pass ends, another
  // caller may already have started a quick check or a new pass. A call that finds a quick check
  // running joins it and starts none of its own, even with `force`.
  while (isDiscoverable()) {
    if (auto running = quickCheckRun_) {
      co_await running->wait();
      co_return;
    }
    if (auto pass = heartbeatRun_) {
      co_await pass->wait();
      continue;
    }
    if (!force && lastQuickCheckEnd_ && now() - *lastQuickCheckEnd_ < kQuickCheckInterval) {
      co_return;
    }
    auto run = std::make_shared<Run>(executor_);
    // No suspension lies between the tests above and this line, so two callers cannot both get
    // here.
    quickCheckRun_ = run;
    std::exception_ptr failure;
    try {
      co_await runQuickCheck(run);
    } catch (...) {
      failure = std::current_exception();
    }
    // Counts from the end of the check, failed ones included, so an error does not lead to a
    // string of unforced retries.
    lastQuickCheckEnd_ = now();
    if (quickCheckRun_ == run) quickCheckRun_.reset();
    run->set();
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
}

asio::awaitable<void> NearbyDevicesNotifier::runQuickCheck(std::shared_ptr<Run>) {
  if (!isDiscoverable()) co_return;
  pruneStaleDevices();
  const auto devices = listedDevices();
  if (devices.empty()) co_return;
  using Checked = std::pair<std::string, std::optional<Device>>;
  std::vector<BoundedTaskPool<Checked>::Task> tasks;
  for (const auto& device : devices) {
    tasks.push_back(
        [this, device] { return checkDevice(device.ip, device.port, device.fingerprint); });
  }
  BoundedTaskPool<Checked> pool(executor_, probePoolLimit(), std::move(tasks));
  for (;;) {
    auto item = co_await pool.next();
    if (!item || !isDiscoverable()) break;
    // Stricter than the heartbeat: a single failed check removes the device, whatever sightings it
    // has.
    if (item->second) {
      upsertDevice(*item->second);
    } else {
      removeDeviceByIp(item->first);
    }
  }
}

asio::awaitable<void> NearbyDevicesNotifier::probeSavedDevices(
    std::vector<FavoriteDevice> trusted) {
  if (!isDiscoverable()) co_return;
  std::vector<BoundedTaskPool<std::optional<Device>>::Task> tasks;
  for (const auto& candidate : trusted) {
    const auto first = std::find_if(trusted.begin(), trusted.end(),
                                    [&](const FavoriteDevice& t) { return t.ip == candidate.ip; });
    if (first->fingerprint != candidate.fingerprint || deviceAt(candidate.ip)) continue;
    tasks.push_back([this, candidate] {
      return probeInfo(candidate.ip, candidate.port, candidate.fingerprint);
    });
  }
  if (tasks.empty()) co_return;
  BoundedTaskPool<std::optional<Device>> pool(executor_, probePoolLimit(), std::move(tasks));
  for (;;) {
    auto item = co_await pool.next();
    if (!item) break;
    // The outer optional says whether the pool had another result, the inner one whether that
    // probe found a device.
    if (!*item) continue;
    if (!isDiscoverable()) break;
    upsertDevice(**item);
  }
}

asio::awaitable<void> NearbyDevicesNotifier::scanNetwork(std::set<std::string> excluded,
                                                         std::string localAddress,
                                                         std::int64_t port,
                                                         std::optional<int> concurrency) {
  // runningIps allows one scan per local address and at the same time publishes which scans are
  // under way.
  if (!isDiscoverable() || state().runningIps.count(localAddress)) co_return;
  auto running = state().runningIps;
  running.insert(localAddress);
  setState(state().copyWith({.runningIps = running}));
  std::exception_ptr failure;
  try {
    const int inFlight = concurrency.value_or(probePoolLimit());
    co_await drainSubnetScan(localAddress, port, std::move(excluded), inFlight);
  } catch (...) {
    failure = std::current_exception();
  }
  // Read again after the scan, since scans of other addresses may have come or gone; writing back
  // the earlier copy would undo their changes.
  auto after = state().runningIps;
  after.erase(localAddress);
  setState(state().copyWith({.runningIps = after}));
  if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> NearbyDevicesNotifier::drainSubnetScan(std::string localAddress,
                                                             std::int64_t port,
                                                             std::set<std::string> excluded,
                                                             int concurrency) {
  const auto local = ipv4Number(localAddress);
  if (!local) co_return;
  const std::uint32_t base = *local & 0xFFFFFF00u;
  std::vector<std::string> candidates;
  for (std::uint32_t host = 1; host <= kHostsPerSubnet; ++host) {
    const auto address = ipv4Text(base + host);
    if (base + host == *local || excluded.count(address) || deviceAt(address)) continue;
    candidates.push_back(address);
  }
  // If all hosts are excluded or listed already, the local address stands in, so the pool still
  // gets one task.
  if (candidates.empty()) candidates.push_back(localAddress);
  if (auto it = runningScans_.find(localAddress); it != runningScans_.end()) it->second->cancel();

  auto probeOne = [](NearbyDevicesNotifier* self, std::string address,
                     std::int64_t probePort) -> asio::awaitable<std::optional<Device>> {
    // Checked again when the task starts, because a hello may have listed the address while it
    // waited for a place in the pool.
    if (self->deviceAt(address)) co_return std::nullopt;
    auto pending = self->probeInfo(address, probePort, std::nullopt);
    co_return co_await std::move(pending);
  };
  std::vector<BoundedTaskPool<std::optional<Device>>::Task> tasks;
  for (const auto& address : candidates) {
    tasks.push_back([this, address, port, probeOne] { return probeOne(this, address, port); });
  }
  auto pool = std::make_shared<BoundedTaskPool<std::optional<Device>>>(executor_, concurrency,
                                                                       std::move(tasks));
  // Kept here so that dispose() can cancel a scan in progress.
  runningScans_[localAddress] = pool;
  for (;;) {
    auto item = co_await pool->next();
    if (!item) break;
    if (!*item) continue;
    if (!isDiscoverable()) break;
    upsertDevice(**item);
  }
}

// True means that at least one address was probed, not that a device was found. False covers
// discovery being off, an unreadable range and a range with nothing left to probe.
asio::awaitable<bool> NearbyDevicesNotifier::scanRange(std::set<std::string> excluded,
                                                       std::int64_t port, std::string rangeText) {
  if (!isDiscoverable()) co_return false;
  const auto range = parseScanRange(rangeText);
  if (!range) co_return false;
  std::vector<BoundedTaskPool<std::optional<Device>>::Task> tasks;
  for (std::uint64_t number = range->start; number <= range->end; ++number) {
    const auto last = number & 0xFF;
    if (last == 0 || last == 0xFF) continue;
    auto address = ipv4Text(static_cast<std::uint32_t>(number));
    if (excluded.count(address) || deviceAt(address)) continue;
    tasks.push_back([this, address, port] { return probeInfo(address, port, std::nullopt); });
  }
  if (tasks.empty()) co_return false;
  BoundedTaskPool<std::optional<Device>> pool(executor_, probePoolLimit(), std::move(tasks));
  for (;;) {
    auto item = co_await pool.next();
    if (!item) break;
    if (!*item) continue;
    if (!isDiscoverable()) co_return true;
    upsertDevice(**item);
  }
  co_return true;
}

// ---- UDP announcements ----

void NearbyDevicesNotifier::attachMulticast(std::shared_ptr<MulticastControl> multicast) {
  multicast_ = std::move(multicast);
}

// Awaited instead of spawned, so the caller knows the attempt is over before it goes on to shut
// things down.
asio::awaitable<void> NearbyDevicesNotifier::announceExit() {
  if (!multicast_) co_return;
  co_await multicast_->sendAnnouncement(true, false, false);
}

// Brings the listener into line with the settings. True says that a start was requested; a failed
// bind is logged inside startListener() and does not show here.
asio::awaitable<bool> NearbyDevicesNotifier::restartMulticast() {
  if (!multicast_) co_return false;
  // Interfaces may have changed since the last listing, and the new listener should join on the
  // current ones.
  multicast_->clearInterfaceCache();
  if (isDiscoverable() && env_->settings().multicastScan) {
    co_await multicast_->startListenerChained();
    if (env_->runningServer()) {
      co_await quickCheck(false);
      // Forced, so the ten-second spacing cannot swallow the first announcement after a restart.
      spawnDetached(executor_, "send the start-up UDP announcement",
                    multicast_->sendAnnouncement(false, true, false));
    }
    co_return true;
  }
  co_await multicast_->stopListenerChained();
  co_return false;
}

}  // namespace qv
