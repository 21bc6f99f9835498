/*
 * Turns browse events into probed, recorded peer endpoints and runs this device's own
 * advertisement. A resolved service goes through verifyService and verifyEndpoints, which rank its
 * addresses, skip the probe for a device already listed there and otherwise say hello to one
 * address after another until one answers; recordEndpoint then stores the result and marks
 * presence. Browse starts, stops and recoveries queue in chain_, while advertising shares one
 * startup signal among its callers. No lock guards the members, so calls and callbacks must not
 * run in parallel. The object must be owned by a shared_ptr, because most work takes a strong or
 * weak reference from itself.
 */
#include "discovery/mdns_service_impl.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cctype>
#include <exception>

#include "discovery/ipv4_address.hpp"
#include "discovery/nearby_devices.hpp"
#include "discovery/network_state.hpp"
#include "platform/async/one_shot_event.hpp"
#include "platform/async/spawn.hpp"
#include "platform/logger/logger.hpp"
#include "platform/mdns/service_names.hpp"
#include "records/network_log.hpp"
#include "records/security_context.hpp"
#include "records/settings_notifier.hpp"

namespace qv {
namespace {

const log::Logger& logger() {
  static const log::Logger instance("Mdns");
  return instance;
}

const std::string& serviceType() {
  static const std::string type(kMdnsServiceType);
  return type;
}

// Keeps an absent key (none) apart from a key with an empty value (an empty string); verifyService
// treats the two cases itself.
std::optional<std::string> txtValue(const mdns::ServiceInfo& service, const std::string& key) {
  const auto it = service.txt.find(key);
  if (it == service.txt.end()) return std::nullopt;
  return it->second;
}

std::string lowerCase(std::string text) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
  // plain char holds for non-ASCII bytes on many platforms.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// An empty string counts as blank too, since all_of is true for an empty range, so an unset device
// name also gets the fallback name.
bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isspace(c) != 0; });
}

// Our browser reports failed resolutions with this code; socket failures end the browse.
bool isResolveError(const mdns::BrowseEvent& event) {
  // Both conditions are needed: a resolve code without a message is handled as a failure of the
  // whole browse and leads to recovery.
  return event.errorCode == mdns::MdnsErrorCode::resolve && !event.error.empty();
}

}  // namespace

// Static, with the service passed by value, so that the coroutine frame keeps the service alive
// until the signal is set, even if the caller drops its own reference.
asio::awaitable<void> MdnsServiceImpl::waitFor(std::shared_ptr<MdnsServiceImpl> keep,
                                               std::shared_ptr<Signal> signal) {
  co_await signal->wait();
  (void)keep;
}

namespace {

// Awaits the task and turns any exception into a warning, so the returned coroutine does not fail
// on the task's account. The task may be a member coroutine that uses a raw this, which is why
// keep stays in the frame until the end.
asio::awaitable<void> runLogged(std::shared_ptr<MdnsServiceImpl> keep, asio::awaitable<void> task,
                                std::string label) {
  std::exception_ptr error;
  try {
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) logger().warning("Unexpected mDNS " + label + " failure", log::exceptionText(error));
  (void)keep;
}

}  // namespace

std::string advertisedInstanceName(const std::string& deviceName) {
  if (isBlank(deviceName)) return std::string(kMdnsFallbackName);
  return mdns::instanceLabel(deviceName);
}

std::optional<std::string> buildIp4TxtValue(const std::vector<std::string>& addresses) {
  std::string text;
  for (const auto& address : addresses) {
    // Text that is not an IPv4 address is skipped without ending the list.
    if (!ipv4Number(address)) continue;
    std::string candidate = text.empty() ? address : text + "," + address;
    // The first address that does not fit ends the list, even if a later, shorter one would fit.
    // With addresses of 15 characters, n of them take 16n - 1: 15 make 239 and fit, 16 would make
    // 255 and do not.
    if (candidate.size() > kMaxIp4TxtLength) break;
    text = std::move(candidate);
  }
  if (text.empty()) return std::nullopt;
  return text;
}

int candidateScore(const std::string& candidate, const std::vector<std::string>& localIps,
                   const std::optional<std::string>& knownIp) {
  // Compared as text before any parsing, so the address under which the peer is already listed
  // goes ahead of each computed score.
  if (knownIp && candidate == *knownIp) return 1000;
  const auto number = ipv4Number(candidate);
  if (!number) return 0;
  const auto samePrefix = [&](int octets) -> std::optional<int> {
    // Three octets give a shift of 8 and two give 16, so only the network part of the two numbers
    // is compared.
    const int shift = 32 - 8 * octets;
    for (std::size_t i = 0; i < localIps.size(); ++i) {
      const auto local = ipv4Number(localIps[i]);
      if (local && (*local >> shift) == (*number >> shift)) return static_cast<int>(i);
    }
    return std::nullopt;
  };
  // Subtracting the index keeps the three-octet matches above the two-octet ones as long as the
  // index stays below 200.
  if (const auto i = samePrefix(3)) return 900 - *i;
  if (const auto i = samePrefix(2)) return 700 - *i;
  if (isPrivateIPv4(candidate)) return 300;
  // The upper 16 bits equal 169.254, the IPv4 link-local range: tried after private addresses but
  // before the rest.
  if ((*number >> 16) == ((169u << 8) | 254u)) return 100;
  return 0;
}

std::vector<std::string> rankCandidateAddresses(const mdns::ServiceInfo& service,
                                                const std::vector<std::string>& localIps,
                                                const std::optional<std::string>& knownIp) {
  std::vector<std::string> collected;
  // Drops whatever does not parse as IPv4, such as an IPv6 host address, and keeps the first
  // occurrence of a repeated text, so an address named in "ip4" holds its earlier place.
  const auto add = [&](std::string address) {
    if (!ipv4Number(address)) return;
    if (std::find(collected.begin(), collected.end(), address) != collected.end()) return;
    collected.push_back(std::move(address));
  };
  if (const auto ip4 = txtValue(service, "ip4")) {
    std::string_view rest(*ip4);
    for (;;) {
      const auto comma = rest.find(',');
      // Without a further comma the position is npos and substr takes the whole rest, so the last
      // piece is handled before the loop ends. Empty pieces, as in "a,,b", become empty text and
      // are refused below.
      auto piece = trimmed(rest.substr(0, comma));
      // Any peer on the link can write this record: only private hosts are probed.
      if (isProbeableAddress(piece)) add(std::move(piece));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  for (const auto& address : service.addresses) add(address.to_string());

  std::vector<std::pair<int, std::string>> scored;
  for (auto& address : collected) {
    // The score is taken in its own statement because the next one moves the address away.
    const int score = candidateScore(address, localIps, knownIp);
    scored.emplace_back(score, std::move(address));
  }
  // Stability is part of the result: equal scores keep the order of collection, and the probes
  // follow that order.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> out;
  for (auto& entry : scored) out.push_back(std::move(entry.second));
  return out;
}

MdnsServiceImpl::MdnsServiceImpl(asio::any_io_executor executor,
                                 std::shared_ptr<MdnsServicePorts> ports, MdnsPlatform platform)
    : executor_(std::move(executor)), ports_(std::move(ports)), platform_(std::move(platform)) {}

MdnsServiceImpl::~MdnsServiceImpl() {
  // The timer callback holds only a weak reference and would do nothing by now; cancelling also
  // ends the wait itself.
  if (cancelRecovery_) cancelRecovery_();
}

// For callers that are not coroutines, such as the event handlers. It calls shared_from_this, so
// it cannot be used from the constructor or destructor.
void MdnsServiceImpl::spawnLogged(asio::awaitable<void> task, std::string label) {
  auto run = runLogged(shared_from_this(), std::move(task), std::move(label));
  spawnDetached(executor_, "run a multicast DNS step", std::move(run));
}

// ---- Browse chain ----

std::shared_ptr<MdnsServiceImpl::Signal> MdnsServiceImpl::runBrowseOperation(
    std::function<asio::awaitable<void>()> operation) {
  // The step is queued with a signal that is set once it has run, whether it succeeded or threw.
  // Callers that need no completion may ignore the returned signal.
  auto done = std::make_shared<Signal>(executor_);
  chain_.push_back(ChainStep{std::move(operation), done});
  if (!chainRunning_) {
    // Set before the drain is spawned, so a second operation queued before the drain begins is
    // only appended and no second drain starts.
    chainRunning_ = true;
    auto drain = drainChain(shared_from_this());
    spawnDetached(executor_, "run the multicast DNS chain", std::move(drain));
  }
  return done;
}

// Runs the queued steps strictly one at a time. The steps capture a raw this, and the self
// parameter is what keeps that pointer valid while they run.
asio::awaitable<void> MdnsServiceImpl::drainChain(std::shared_ptr<MdnsServiceImpl> self) {
  while (!self->chain_.empty()) {
    // The step is moved into the frame before it is popped, so its function object lives for as
    // long as the coroutine it returns, and steps queued meanwhile can change the deque freely.
    ChainStep step = std::move(self->chain_.front());
    self->chain_.pop_front();
    std::exception_ptr error;
    try {
      auto task = step.run();
      co_await std::move(task);
    } catch (...) {
      error = std::current_exception();
    }
    if (error)
      logger().warning("Unexpected mDNS browse operation failure", log::exceptionText(error));
    // Reached after a failure as well; otherwise a caller of startBrowsing or stopBrowsing would
    // wait forever.
    step.done->set();
  }
  // Nothing suspends between finding the queue empty and clearing the flag, so no step can be
  // queued in between and left without a drain.
  self->chainRunning_ = false;
}

// A plain function that returns a coroutine, not a coroutine itself: the lines up to the return
// run at the call, even before the result is awaited. The generation is captured but not raised,
// so a stopBrowsing made before the queued step runs turns that step into a no-op.
asio::awaitable<void> MdnsServiceImpl::startBrowsing() {
  cancelRecovery();
  retries_ = 0;
  const auto generation = browseGeneration_;
  auto done = runBrowseOperation([this, generation] { return startIfCurrent(generation); });
  return waitFor(shared_from_this(), std::move(done));
}

asio::awaitable<void> MdnsServiceImpl::stopBrowsing() {
  // Raised at the call and not in the queued step, so starts and recoveries that are still waiting
  // in the chain become stale at once.
  ++browseGeneration_;
  cancelRecovery();
  retries_ = 0;
  auto done = runBrowseOperation([this] { return stopStep(); });
  return waitFor(shared_from_this(), std::move(done));
}

asio::awaitable<void> MdnsServiceImpl::stopStep() {
  stopBrowse();
  co_return;
}

asio::awaitable<void> MdnsServiceImpl::startIfCurrent(std::uint64_t generation) {
  // The check on discovery_ makes a repeated start harmless: a browse already running is left as
  // it is.
  if (generation == browseGeneration_ && !discovery_) startBrowse();
  co_return;
}

void MdnsServiceImpl::startBrowse() {
  const auto generation = browseGeneration_;
  const auto resolveGeneration = ++resolveGeneration_;
  std::string failure;
  try {
    // Read once per browse and carried by the event handler, so own services are recognised by the
    // fingerprint that was valid when the browse began.
    const std::string own = ports_->ownFingerprint();
    std::shared_ptr<mdns::MdnsBrowser> browser = platform_.makeBrowser();
    if (!browser) throw std::runtime_error("No multicast DNS browser");
    // The browser and its serial are stored before start(), because onBrowseEvent drops events
    // whose serial is not the current one, and events may come as early as during start().
    discovery_ = browser;
    const std::uint64_t serial = discoverySerial_ = ++lastSerial_;
    // The service owns the browser and the browser holds this handler; a strong reference here
    // would form a cycle and keep both alive.
    std::weak_ptr<MdnsServiceImpl> weak = weak_from_this();
    browser->start(serviceType(), [weak, generation, resolveGeneration, own,
                                   serial](const mdns::BrowseEvent& event) {
      if (auto self = weak.lock())
        self->onBrowseEvent(event, generation, resolveGeneration, own, serial);
    });
    // The browse was stopped or replaced while start() ran, so it must not be reported or timed as
    // the current one.
    if (discovery_ != browser) return;
    browseStartedAt_ = platform_.now();
    ports_->networkLog("[mDNS] Browsing " + serviceType());
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  logger().warning("Failed to start mDNS browse", failure);
  ports_->networkLog("[mDNS] Browse failed: " + failure);
  // Must come before the recovery is scheduled: startIfCurrent starts nothing while discovery_ is
  // still set.
  stopBrowse();
  scheduleBrowseRecovery(generation);
}

// Empties the browse state first and stops the old browser last, so an event sent during stop()
// finds no current browser and is dropped. Without a browser it still clears the state, but logs
// nothing.
void MdnsServiceImpl::stopBrowse() {
  std::shared_ptr<mdns::MdnsBrowser> old = std::move(discovery_);
  discovery_.reset();
  discoverySerial_ = 0;
  browseStartedAt_.reset();
  // Verifications in flight compare this number after each wait and give up, so a late hello reply
  // cannot add an endpoint to the cleared map.
  ++resolveGeneration_;
  endpoints_.clear();
  verifications_.clear();
  if (!old) return;
  try {
    old->stop();
  } catch (const std::exception& e) {
    logger().fine(std::string("Stopping the mDNS browse failed: ") + e.what());
  }
  ports_->networkLog("[mDNS] Stopped browsing " + serviceType());
}

void MdnsServiceImpl::cancelRecovery() {
  if (!cancelRecovery_) return;
  // The member is emptied before the call, so recoveryPending() is already false if cancelling
  // leads back into this object.
  auto cancel = std::move(cancelRecovery_);
  cancelRecovery_ = nullptr;
  cancel();
}

// Waits 1, 2 and 4 seconds for retries_ of 0, 1 and 2, and gives up at 3. A pending timer is left
// alone, so several failures do not stack up restarts.
void MdnsServiceImpl::scheduleBrowseRecovery(std::uint64_t generation) {
  if (generation != browseGeneration_ || cancelRecovery_) return;
  if (retries_ >= kMaxBrowseRetries) {
    ports_->networkLog("[mDNS] Browse recovery stopped after " + std::to_string(kMaxBrowseRetries) +
                       " retries; refresh to retry");
    return;
  }
  const auto delay = std::chrono::milliseconds(std::chrono::seconds(1) * (1 << retries_));
  ++retries_;
  std::weak_ptr<MdnsServiceImpl> weak = weak_from_this();
  cancelRecovery_ = platform_.startTimer(delay, [weak, generation] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared first, because a start that fails again must be able to schedule the next retry, and
    // scheduleBrowseRecovery returns early while this is set.
    self->cancelRecovery_ = nullptr;
    MdnsServiceImpl* raw = self.get();
    self->runBrowseOperation([raw, generation] { return raw->startIfCurrent(generation); });
  });
}

asio::awaitable<void> MdnsServiceImpl::recoverBrowse(std::uint64_t generation,
                                                     std::uint64_t failed) {
  // Checked again here because the step may have waited in the chain while the browse was stopped
  // or replaced; a later browser must not be torn down for an earlier one's error.
  if (generation != browseGeneration_ || !discovery_ || discoverySerial_ != failed) co_return;
  // After three retries, a browse that failed at 75 seconds starts over with a delay of 1 second,
  // while one that failed at 10 seconds is given up.
  if (browseStartedAt_ && platform_.now() - *browseStartedAt_ >= kBrowseRetryResetAge) {
    retries_ = 0;
  }
  stopBrowse();
  scheduleBrowseRecovery(generation);
}

// ---- Browse events ----

void MdnsServiceImpl::onBrowseEvent(const mdns::BrowseEvent& event, std::uint64_t generation,
                                    std::uint64_t resolveGeneration, const std::string& own,
                                    std::uint64_t browser) {
  // Drops events from before the last stopBrowsing, and events from a browser that recovery has
  // since replaced, which the serial tells apart within one generation.
  if (generation != browseGeneration_ || !discovery_ || discoverySerial_ != browser) return;
  const auto& name = event.service.instanceName;
  switch (event.kind) {
    case mdns::BrowseEventKind::found:
      resolveIfNeeded(event.service);
      break;
    case mdns::BrowseEventKind::resolved: {
      // The service and own fingerprint are copied into the coroutine's parameters, since the
      // references received here need not outlive this call.
      auto verify = verifyService(event.service, own, resolveGeneration);
      spawnLogged(std::move(verify), "verify " + name);
      break;
    }
    case mdns::BrowseEventKind::lost:
      onServiceLost(event.service, resolveGeneration);
      break;
    case mdns::BrowseEventKind::resolveFailed:
      ports_->networkLog("[mDNS] Resolve failed for " +
                         (name.empty() ? "an unnamed service" : name));
      break;
    case mdns::BrowseEventKind::error:
      onBrowseError(event, generation, browser);
      break;
    default:
      break;
  }
}

void MdnsServiceImpl::onBrowseError(const mdns::BrowseEvent& event, std::uint64_t generation,
                                    std::uint64_t browser) {
  if (generation != browseGeneration_ || !discovery_ || discoverySerial_ != browser) return;
  if (isResolveError(event)) {
    logger().warning("mDNS service resolution failed", event.error);
    ports_->networkLog("[mDNS] Resolve failed: " + event.error);
    return;
  }
  logger().warning("mDNS browse stream failed", event.error);
  ports_->networkLog("[mDNS] Browse failed: " + event.error);
  // Queued on the chain so that it runs in order with starts and stops, with the serial of the
  // browser that failed.
  runBrowseOperation([this, generation, browser] { return recoverBrowse(generation, browser); });
}

void MdnsServiceImpl::resolveIfNeeded(const mdns::ServiceInfo& service) {
  // A service that came with addresses needs no query of its own.
  if (!service.addresses.empty() || !discovery_) return;
  try {
    discovery_->resolve(service.instanceName);
  } catch (const std::exception& e) {
    logger().warning("Failed to resolve mDNS service " + service.instanceName, e.what());
    ports_->networkLog("[mDNS] Resolve failed for " + service.instanceName + ": " + e.what());
  }
}

// Only a service with a recorded endpoint is reported as lost; one that was never verified passes
// silently.
void MdnsServiceImpl::onServiceLost(const mdns::ServiceInfo& service,
                                    std::uint64_t resolveGeneration) {
  if (resolveGeneration != resolveGeneration_) return;
  const auto it = endpoints_.find(service.instanceName);
  if (it == endpoints_.end()) return;
  // Copied because the erase below invalidates the iterator, while the log line and the report
  // still need the values.
  const MdnsEndpoint endpoint = it->second;
  endpoints_.erase(it);
  ports_->networkLog("[mDNS] Lost " + service.instanceName + " at " + endpoint.ip);
  ports_->markDeviceLost(endpoint.fingerprint, endpoint.ip, endpoint.port);
}

// Filters out our own and incompatible services, then lets one verification at a time run per
// peer. A peer is keyed by its lower-cased fingerprint, so several service names or spellings of
// one fingerprint share a key, or by its instance name when it gives no fingerprint.
asio::awaitable<void> MdnsServiceImpl::verifyService(mdns::ServiceInfo service, std::string own,
                                                     std::uint64_t resolveGeneration) {
  if (resolveGeneration != resolveGeneration_) co_return;
  auto fingerprint = txtValue(service, "fp");
  // An empty "fp" names no one: treated as absent, so such services do not share one key.
  if (fingerprint && fingerprint->empty()) fingerprint.reset();
  if (fingerprint && *fingerprint == own) co_return;
  const auto version = txtValue(service, "v");
  // A missing or empty version is accepted. Otherwise only the first letter counts: "L9" and "L10"
  // pass, "10" does not.
  if (version && !version->empty() && version->front() != 'L') co_return;

  const std::string key = fingerprint ? lowerCase(*fingerprint) : service.instanceName;
  if (const auto it = verifications_.find(key); it != verifications_.end()) {
    // The signal is copied out of the map because the entry may be erased during the wait. The
    // duplicate then returns without probing or recording anything itself.
    auto running = it->second;
    co_await running->wait();
    co_return;
  }
  auto mine = std::make_shared<Signal>(executor_);
  verifications_[key] = mine;
  std::exception_ptr error;
  try {
    auto verify = verifyEndpoints(service, fingerprint, resolveGeneration);
    co_await std::move(verify);
  } catch (...) {
    error = std::current_exception();
  }
  // Set before the rethrow at the end, so duplicates waiting on this signal are released after a
  // failure too.
  mine->set();
  // stopBrowse may have cleared the map and a newer browse may have entered its own signal under
  // the same key; only this call's entry may be removed.
  if (const auto it = verifications_.find(key); it != verifications_.end() && it->second == mine) {
    verifications_.erase(it);
  }
  if (error) std::rethrow_exception(error);
}

asio::awaitable<void> MdnsServiceImpl::verifyEndpoints(mdns::ServiceInfo service,
                                                       std::optional<std::string> fingerprint,
                                                       std::uint64_t resolveGeneration) {
  if (resolveGeneration != resolveGeneration_) co_return;
  const auto lookUp = [&]() -> std::optional<Device> {
    if (!fingerprint) return std::nullopt;
    return ports_->deviceByFingerprint(*fingerprint);
  };
  const auto known = lookUp();
  const auto candidates = rankCandidateAddresses(
      service, ports_->localIps(), known ? std::optional<std::string>(known->ip) : std::nullopt);
  if (candidates.empty()) co_return;
  // A listed device counts only if both its port and its address match what the service offers
  // now; an outdated listing leads to a probe.
  const auto listedAtCandidate = [&](const std::optional<Device>& device) {
    return device && device->port == service.port &&
           std::find(candidates.begin(), candidates.end(), device->ip) != candidates.end();
  };
  if (listedAtCandidate(known)) {
    recordEndpoint(service, *known, fingerprint, true);
    co_return;
  }
  for (const auto& candidate : candidates) {
    if (resolveGeneration != resolveGeneration_) co_return;
    // Candidates are tried in turn, best first, and the loop ends at the first answer. The
    // advertised fingerprint goes along as the expected one, or none if the service gave none.
    auto hello = ports_->sendHello(candidate, service.port, fingerprint);
    const auto device = co_await std::move(hello);
    // The browse may have stopped during the probe, so the number is compared again before
    // anything is recorded.
    if (resolveGeneration != resolveGeneration_) co_return;
    if (device) {
      recordEndpoint(service, *device, fingerprint, false);
      co_return;
    }
    // Another path (a scan, an announcement) may have listed the peer meanwhile.
    if (const auto listed = lookUp(); listedAtCandidate(listed)) {
      recordEndpoint(service, *listed, fingerprint, true);
      co_return;
    }
  }
  std::string list;
  for (const auto& candidate : candidates) list += (list.empty() ? "" : ",") + candidate;
  ports_->networkLog("[mDNS] Could not verify any endpoint for " + service.instanceName + " in " +
                     list);
}

void MdnsServiceImpl::recordEndpoint(const mdns::ServiceInfo& service, const Device& device,
                                     const std::optional<std::string>& fingerprint, bool known) {
  const auto& name = service.instanceName;
  // A difference is only logged; the endpoint below keeps the port the device itself reported.
  if (service.port != device.port) {
    ports_->networkLog("[mDNS] " + name + " advertised port " + std::to_string(service.port) +
                       ", but reported " + std::to_string(device.port));
  }
  // The verified device's own spelling, so the sighting lands on its presence record even
  // when the advertised one differs in case.
  const std::string verified =
      !device.fingerprint.empty() ? device.fingerprint : fingerprint.value_or("");
  // Replaces an earlier endpoint of the same name. onServiceLost later reports exactly these
  // values.
  endpoints_[name] = MdnsEndpoint{device.ip, device.port, verified};
  const std::string at = device.ip + ":" + std::to_string(device.port);
  ports_->networkLog(known ? "[mDNS] Using known endpoint " + name + " at " + at
                           : "[mDNS] Verified " + name + " at " + at);
  ports_->markPresence(verified);
}

// ---- Advertising ----

asio::awaitable<void> MdnsServiceImpl::advertise(int port) {
  auto keep = shared_from_this();
  // The start in progress is asked first: its broadcast is stored before it has started, and
  // a caller must not return before that.
  if (advertiseStartup_) {
    // Copied because runAdvertiseStartup clears the member before it sets the signal.
    auto running = advertiseStartup_;
    co_await running->wait();
    co_return;
  }
  // Already advertising: the call has no effect, even with another port.
  if (broadcast_) co_return;
  auto startup = std::make_shared<Signal>(executor_);
  // Stored before the startup is spawned, so a second caller finds it and waits instead of
  // starting another responder.
  advertiseStartup_ = startup;
  auto task = runAdvertiseStartup(keep, startup, port);
  spawnDetached(executor_, "advertise over multicast DNS", std::move(task));
  co_await startup->wait();
}

asio::awaitable<void> MdnsServiceImpl::runAdvertiseStartup(std::shared_ptr<MdnsServiceImpl> self,
                                                           std::shared_ptr<Signal> signal,
                                                           int port) {
  // runLogged swallows a failed start, so the signal below is still set and waiting callers go on.
  auto start = self->advertiseStart(port);
  auto logged = runLogged(self, std::move(start), "advertise startup");
  co_await std::move(logged);
  if (self->advertiseStartup_ == signal) self->advertiseStartup_.reset();
  signal->set();
}

asio::awaitable<void> MdnsServiceImpl::advertiseStart(int port) {
  const std::string name = advertisedInstanceName(ports_->deviceName());
  const std::string fingerprint = ports_->ownFingerprint();
  const auto ip4 = buildIp4TxtValue(ports_->localIps());
  mdns::ServiceRegistration registration;
  registration.instanceName = name;
  registration.serviceType = serviceType();
  // The cast would wrap a value out of range, 70000 becoming 4464, but the range check below
  // throws before the registration is used.
  registration.port = static_cast<uint16_t>(port);
  registration.txt = {{"v", std::string(kMdnsProtocolVersion)}, {"fp", fingerprint}};
  if (ip4) registration.txt.emplace_back("ip4", *ip4);

  std::shared_ptr<mdns::MdnsResponder> responder;
  std::string failure;
  try {
    if (port < 1 || port > 65535)
      throw std::invalid_argument("Invalid port " + std::to_string(port));
    responder = platform_.makeResponder();
    if (!responder) throw std::runtime_error("No multicast DNS responder");
    std::weak_ptr<MdnsServiceImpl> weak = weak_from_this();
    // Browsers and responders draw from the same counter. It is raised before use, so the first
    // serial is 1, and 0 can stand for no browser.
    const std::uint64_t serial = ++lastSerial_;
    auto handler = [weak, serial](const mdns::AdvertiseEvent& event) {
      if (auto self = weak.lock()) self->onAdvertiseEvent(event, serial);
    };
    // Stored before the wait below, so that events sent while the name is being claimed, such as a
    // rename, are accepted by onAdvertiseEvent.
    broadcast_ = responder;
    broadcastSerial_ = serial;
    advertisedName_ = name;
    auto pending = responder->advertise(std::move(registration), std::move(handler));
    auto claimed = co_await std::move(pending);
    // No longer the current broadcast after the wait, so its name must not overwrite the present
    // state.
    if (broadcast_ != responder) co_return;
    // The responder returns the name it holds, which may differ from the one asked for.
    advertisedName_ = claimed;
    ports_->networkLog("[mDNS] Advertising \"" + claimed + "\" on " + serviceType() + " port " +
                       std::to_string(port));
    co_return;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  logger().warning("Failed to advertise mDNS service", failure);
  ports_->networkLog("[mDNS] Advertise failed: " + failure);
  if (responder && broadcast_ == responder) {
    broadcast_.reset();
    advertisedName_.clear();
  }
}

// Lets a startup in progress finish before stopping, so that the broadcast it stores is the one
// taken down here.
asio::awaitable<void> MdnsServiceImpl::stopAdvertising() {
  auto keep = shared_from_this();
  if (advertiseStartup_) {
    auto running = advertiseStartup_;
    co_await running->wait();
  }
  advertiseStartup_.reset();
  // Taken out of the members before the wait on stop(), so late events from the old responder are
  // ignored and advertising() is false at once.
  auto old = std::move(broadcast_);
  broadcast_.reset();
  const std::string name = std::move(advertisedName_);
  advertisedName_.clear();
  if (!old) co_return;
  std::exception_ptr error;
  try {
    auto stop = old->stop();
    co_await std::move(stop);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) logger().fine("Stopping the mDNS broadcast failed: " + log::exceptionText(error));
  ports_->networkLog("[mDNS] Stopped advertising \"" + name + "\"");
}

void MdnsServiceImpl::onAdvertiseEvent(const mdns::AdvertiseEvent& event, std::uint64_t responder) {
  // The serial check keeps an error from an earlier responder from stopping its successor.
  if (!broadcast_ || broadcastSerial_ != responder) return;
  switch (event.kind) {
    case mdns::AdvertiseEventKind::nameConflict:
      ports_->networkLog("[mDNS] Advertise name already exists: " + event.name);
      break;
    case mdns::AdvertiseEventKind::renamed:
      advertisedName_ = event.name;
      ports_->networkLog("[mDNS] Advertising as \"" + event.name + "\" after a name clash");
      break;
    case mdns::AdvertiseEventKind::error: {
      logger().warning("mDNS advertise stream failed", event.error);
      ports_->networkLog("[mDNS] Advertise failed: " + event.error);
      // This handler cannot wait, so the stop runs as a coroutine of its own, with failures
      // logged.
      auto cleanup = stopAdvertising();
      spawnLogged(std::move(cleanup), "advertise cleanup");
      break;
    }
  }
}

// ---- Platform and registry ----

MdnsPlatform systemMdnsPlatform(asio::any_io_executor executor) {
  MdnsPlatform platform;
  platform.makeBrowser = [executor] { return std::make_unique<mdns::MdnsBrowser>(executor); };
  platform.makeResponder = [executor] { return std::make_unique<mdns::MdnsResponder>(executor); };
  platform.startTimer = [executor](std::chrono::milliseconds delay,
                                   std::function<void()> fire) -> std::function<void()> {
    auto timer = std::make_shared<asio::steady_timer>(executor, delay);
    // The handler holds the timer and so keeps it alive until it fires or is cancelled. A
    // cancelled wait completes with an error, and fire is not called.
    timer->async_wait([timer, fire = std::move(fire)](const boost::system::error_code& error) {
      if (!error) fire();
    });
    // The cancel function holds the timer weakly: once the wait is over and the timer is gone,
    // calling it does nothing.
    std::weak_ptr<asio::steady_timer> weak = timer;
    return [weak] {
      if (auto t = weak.lock()) t->cancel();
    };
  };
  platform.now = [] { return std::chrono::steady_clock::now(); };
  return platform;
}

namespace {

// Looks up each provider at the call and stores no values, so a changed device name or address
// list is seen by the next read. It holds the container by reference, and the container must
// outlive it.
class RegistryPorts : public MdnsServicePorts {
 public:
  explicit RegistryPorts(ProviderContainer& container) : container_(container) {}
  std::string ownFingerprint() const override {
    return container_.read(securityContextProvider).state().certificateHash;
  }
  std::string deviceName() const override {
    return container_.read(settingsProvider).state().deviceName;
  }
  std::vector<std::string> localIps() const override {
    return container_.read(networkStateProvider).state().localIps;
  }
  void networkLog(std::string line) override { addNetworkLog(container_, std::move(line)); }
  std::optional<Device> deviceByFingerprint(const std::string& fingerprint) const override {
    return container_.read(nearbyDevicesProvider).deviceByFingerprint(fingerprint);
  }
  void markPresence(const std::string& fingerprint) override {
    container_.read(nearbyDevicesProvider).markPresence(fingerprint, PresenceSource::mdns);
  }
  void markDeviceLost(const std::string& fingerprint, const std::string& ip,
                      std::int64_t port) override {
    container_.read(nearbyDevicesProvider).markDeviceLost(fingerprint, ip, port);
  }
  // A coroutine, so its parameters are taken by value: the frame owns them across the wait.
  asio::awaitable<std::optional<Device>> sendHello(std::string ip, std::int64_t port,
                                                   std::optional<std::string> expected) override {
    auto pending =
        container_.read(nearbyDevicesProvider).sendHello(std::move(ip), port, std::move(expected));
    co_return co_await std::move(pending);
  }

 private:
  ProviderContainer& container_;
};

}  // namespace

// The result is made by make_shared, as shared_from_this requires, and the service, its browsers,
// responders and timers all get the same executor.
std::shared_ptr<MdnsService> makeRegistryMdnsService(ProviderContainer& container) {
  const auto executor = container.read(discoveryExecutorProvider).executor;
  return std::make_shared<MdnsServiceImpl>(executor, std::make_shared<RegistryPorts>(container),
                                           systemMdnsPlatform(executor));
}

}  // namespace qv
