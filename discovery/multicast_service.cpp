/*
 * Tells the local network over UDP multicast that this device is present or leaving, and turns the
 * announcements it receives into presence marks, hellos and removals on the notifier. Sending
 * opens a short-lived socket and tries the usable interfaces in turn. Listening keeps one socket
 * in socket_, read by a detached loop that hands datagrams to handleAnnouncement(). That loop
 * compares socket_ with its own socket after its waits, so replacing or clearing socket_ is what
 * retires it. Chained starts and stops queue behind operationTail_ and cannot overlap. No locks
 * guard these members, so they must be used from one thread of control.
 */
#include "discovery/multicast_service.hpp"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/unicast.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <cctype>
#include <set>

#include "discovery/announcement.hpp"
#include "discovery/ipv4_address.hpp"
#include "discovery/nearby_devices.hpp"
#include "platform/async/one_shot_event.hpp"
#include "platform/async/spawn.hpp"
#include "platform/logger/logger.hpp"
#include "records/native_services.hpp"

namespace qv {
namespace {

// Size of the listener's read buffer; the system's receive call cuts a longer datagram to this
// length.
constexpr std::size_t kMaxDatagramBytes = 2048;
// With one hop a router drops the packet instead of forwarding it, so announcements stay on the
// local network.
constexpr int kMulticastHops = 1;
// Upper bound on the datagrams read in one go before the listener gives other work on the executor
// a turn.
constexpr std::size_t kDatagramsBeforeYield = 64;
// After a failed wait the listener pauses briefly instead of spinning on a broken socket.
constexpr std::chrono::milliseconds kReadErrorPause{100};

// The platform's words for a socket failure, without the source location Asio adds.
std::string errorText(const std::exception& error) {
  if (const auto* system = dynamic_cast<const boost::system::system_error*>(&error)) {
    return system->code().message();
  }
  return error.what();
}

const log::Logger& logger() {
  static const log::Logger instance("Multicast");
  return instance;
}

bool isLoopback(const std::string& address) {
  const auto number = ipv4Number(address);
  return number && (*number >> 24) == 127;
}

bool isLinkLocal(const std::string& address) {
  const auto number = ipv4Number(address);
  return number && (*number >> 16) == ((169u << 8) | 254u);
}

// An interface whose addresses are all loopback or link-local is left out altogether, so the
// default lister returns no entry with an empty address list.
std::vector<MulticastInterface> systemInterfaces() {
  std::vector<MulticastInterface> out;
  for (const auto& entry : platformInterfaceList()) {
    MulticastInterface candidate{entry.name, entry.index, {}};
    for (const auto& address : entry.addresses) {
      if (!isLoopback(address) && !isLinkLocal(address)) candidate.addresses.push_back(address);
    }
    if (!candidate.addresses.empty()) out.push_back(std::move(candidate));
  }
  return out;
}

// Two names give "en0, en1"; an empty list gives the text in `none`, so a log line still reads as
// a sentence.
std::string joined(const std::vector<std::string>& names, std::string_view none) {
  if (names.empty()) return std::string(none);
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// Sender and listener both take the UDP port from here and so agree on it; without a separate
// multicast port it is the number of the configured TCP port.
std::int64_t announcementPort(const SettingsState& settings) {
  return settings.multicastPort.value_or(settings.port);
}

void configureSocket(asio::ip::udp::socket& socket) {
  socket.set_option(asio::ip::unicast::hops(kMulticastHops));
  socket.set_option(asio::ip::multicast::enable_loopback(false));
  socket.set_option(asio::ip::multicast::hops(kMulticastHops));
}

// The socket's pending error (which reading clears), as the system reports it with a
// readiness event; 0 when there is none.
int pendingSocketError(asio::ip::udp::socket& socket) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    return errno;
  }
  return error;
}

}  // namespace

// Names are compared in lower case, so "AWDL0" is refused like "awdl0". Otherwise one IPv4 address
// outside loopback is enough, and an empty address list makes the interface unusable. The check
// also covers lists from an injected lister, which have not been through systemInterfaces().
bool isUsableMulticastInterface(const MulticastInterface& candidate) {
  std::string name = candidate.name;
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name.starts_with("awdl") || name.starts_with("llw")) return false;
  return std::any_of(candidate.addresses.begin(), candidate.addresses.end(),
                     [](const auto& a) { return ipv4Number(a) && !isLoopback(a); });
}

MulticastService::MulticastService(NearbyDevicesNotifier& nearby, InterfaceLister lister)
    : nearby_(nearby), lister_(lister ? std::move(lister) : InterfaceLister(&systemInterfaces)) {
  // The chain begins with a signal that is already set, so the first operation finds nothing to
  // wait for.
  operationTail_ = std::make_shared<Signal>(nearby_.executor());
  operationTail_->set();
}

// Stops the listener directly: the chained form needs shared_from_this(), which no longer works
// during destruction.
MulticastService::~MulticastService() {
  stopListener();
}

// Serves both the sender and the listener from a list up to five seconds old. An empty result is
// cached as well, so a new interface can stay unnoticed that long unless clearInterfaceCache() is
// called first. If the lister throws, the cache keeps its former content.
std::vector<MulticastInterface> MulticastService::listMulticastInterfaces() {
  const auto now = std::chrono::steady_clock::now();
  if (interfaceCache_ && interfaceCacheTime_ &&
      now - *interfaceCacheTime_ < kInterfaceCacheLifetime) {
    return *interfaceCache_;
  }
  std::vector<MulticastInterface> usable;
  for (auto& candidate : lister_()) {
    if (isUsableMulticastInterface(candidate)) usable.push_back(std::move(candidate));
  }
  interfaceCache_ = usable;
  interfaceCacheTime_ = now;
  return usable;
}

void MulticastService::clearInterfaceCache() {
  interfaceCache_.reset();
  interfaceCacheTime_.reset();
}

// Exit announcements skip the checks below, so they go out even after discovery or the server has
// been switched off. Failures are logged and do not reach the caller.
asio::awaitable<void> MulticastService::sendAnnouncement(bool exit, bool force, bool burst) {
  auto& env = nearby_.environment();
  if (!exit) {
    if (!nearby_.isDiscoverable() || !env.runningServer()) co_return;
    // Unforced announcements keep ten seconds apart: one requested 4 s after the last returns
    // here, one requested after 10 s goes out.
    if (!force && lastAnnouncement_ && nearby_.now() - *lastAnnouncement_ < kAnnouncementInterval) {
      co_return;
    }
  }
  std::optional<asio::ip::udp::socket> socket;
  std::string failure;
  try {
    const auto settings = env.settings();
    socket.emplace(nearby_.executor());
    socket->open(asio::ip::udp::v4());
    socket->set_option(asio::socket_base::reuse_address(true));
    socket->bind({asio::ip::address_v4::any(), 0});
    configureSocket(*socket);
    const auto server = env.runningServer();
    const std::int64_t tcpPort = server ? server->port : settings.port;
    // An exit payload is built without a port, since there is no endpoint left to offer.
    std::optional<std::int64_t> payloadPort;
    if (!exit) payloadPort = tcpPort;
    const auto payload = buildAnnouncementPayload(env.ownFingerprint(), payloadPort);
    const auto group = asio::ip::make_address(settings.multicastGroup);
    const auto port = announcementPort(settings);
    const asio::ip::udp::endpoint destination(group, static_cast<unsigned short>(port));
    // A burst repeats the payload in three passes with two gaps of 120 ms, because UDP does not
    // report a lost datagram. An exit is sent in one pass whatever `burst` says.
    const int passes = (exit || !burst) ? 1 : kBurstPasses;
    const auto interfaces = listMulticastInterfaces();
    std::vector<std::string> via;
    // Records a name once, although a burst may succeed on the same interface in several passes.
    const auto note = [&via](const std::string& name) {
      if (std::find(via.begin(), via.end(), name) == via.end()) via.push_back(name);
    };
    // Stamped before the first send suspends, so an unforced call arriving meanwhile already sees
    // the interval as started. A failure during socket setup leaves the old time in place, and the
    // next call may try at once.
    if (!exit) lastAnnouncement_ = nearby_.now();
    for (int pass = 0; pass < passes; ++pass) {
      bool sent = false;
      for (const auto& candidate : interfaces) {
        const auto first = std::find_if(candidate.addresses.begin(), candidate.addresses.end(),
                                        [](const auto& a) { return !isLoopback(a); });
        try {
          // The usability check guarantees a non-loopback address, so `first` does not point past
          // the end here.
          const auto local = asio::ip::make_address_v4(*first);
          socket->set_option(asio::ip::multicast::outbound_interface(local));
          auto [error, bytes] = co_await socket->async_send_to(asio::buffer(payload), destination,
                                                               asio::as_tuple(asio::use_awaitable));
          // Thrown into the handler just below, so one failing interface costs a warning and the
          // loop goes on to the next.
          if (error) throw boost::system::system_error(error);
          if (bytes == payload.size()) {
            note(candidate.name);
            sent = true;
          }
        } catch (const std::exception& error) {
          logger().warning("Failed to send multicast on " + candidate.name, errorText(error));
        }
      }
      // Reached when no interface took the whole payload in this pass, which includes an empty
      // interface list. An error here leaves both loops and ends the announcement, unlike an error
      // on a single interface.
      if (!sent) {
        auto [error, bytes] = co_await socket->async_send_to(asio::buffer(payload), destination,
                                                             asio::as_tuple(asio::use_awaitable));
        if (error) throw boost::system::system_error(error);
        if (bytes == payload.size()) note("default route");
      }
      if (pass + 1 < passes) {
        asio::steady_timer gap(nearby_.executor(), kBurstPassGap);
        co_await gap.async_wait(asio::as_tuple(asio::use_awaitable));
      }
    }
    const auto target = settings.multicastGroup + ":" + std::to_string(port);
    if (exit) {
      env.networkLog("[UDP] Exit announcement to " + target + " via " +
                     joined(via, "no interface"));
    } else {
      env.networkLog("[UDP] Announcement to " + target + "; TCP endpoint " +
                     std::to_string(tcpPort) + " via " + joined(via, "no interface"));
    }
  } catch (const std::exception& error) {
    failure = errorText(error);
  }
  if (!failure.empty()) {
    logger().warning("Failed to send multicast announcement", failure);
    env.networkLog("[UDP] Announcement failed: " + failure);
  }
  // The socket is empty if settings() threw before it was created. Closing with an error code
  // keeps a close failure from escaping as an exception.
  if (socket) {
    boost::system::error_code ignored;
    socket->close(ignored);
  }
}

// Runs `op` after the operations queued before it. Each caller swaps its own signal into
// operationTail_ and waits for the one it took out, with no suspension between the two steps, so
// the order of arrival is kept. With A running, B waits on A's signal and C on B's. A non-void
// result type must be default-constructible.
template <class Op>
auto MulticastService::runMulticastOperation(Op op) -> decltype(op()) {
  auto previous = operationTail_;
  auto mine = std::make_shared<Signal>(nearby_.executor());
  operationTail_ = mine;
  co_await previous->wait();
  std::exception_ptr failure;
  using Result = typename decltype(op())::value_type;
  if constexpr (std::is_void_v<Result>) {
    try {
      co_await op();
    } catch (...) {
      failure = std::current_exception();
    }
    // Set before rethrowing: an operation that failed without setting its signal would block all
    // those queued behind it.
    mine->set();
    if (failure) std::rethrow_exception(failure);
  } else {
    Result result{};
    try {
      result = co_await op();
    } catch (...) {
      failure = std::current_exception();
    }
    mine->set();
    if (failure) std::rethrow_exception(failure);
    co_return result;
  }
}

asio::awaitable<void> MulticastService::startListenerChained() {
  // The strong reference keeps the service alive while the operation waits its turn in the chain.
  auto self = shared_from_this();
  auto op = [self] { return self->startListener(); };
  co_await runMulticastOperation(op);
}

asio::awaitable<bool> MulticastService::stopListenerChained() {
  auto self = shared_from_this();
  auto op = [self]() -> asio::awaitable<bool> { co_return self->stopListener(); };
  co_return co_await runMulticastOperation(op);
}

// Returns whether a listener was active. Both members are cleared before the old socket is closed,
// so a read loop woken by the cancellation finds socket_ changed and leaves quietly.
bool MulticastService::stopListener() {
  const bool wasActive = listening_ || socket_;
  auto old = std::exchange(socket_, nullptr);
  listening_ = false;
  if (old) {
    boost::system::error_code ignored;
    old->cancel(ignored);
    old->close(ignored);
  }
  return wasActive;
}

asio::awaitable<void> MulticastService::startListener() {
  // Returns before stopListener(), so a call made while discovery is off leaves a running listener
  // as it is; stopping is the job of stopListenerChained().
  if (!nearby_.isDiscoverable()) co_return;
  const bool wasActive = stopListener();
  auto& env = nearby_.environment();
  const auto settings = env.settings();
  const auto port = announcementPort(settings);
  auto socket = std::make_shared<asio::ip::udp::socket>(nearby_.executor());
  std::vector<MulticastInterface> interfaces;
  try {
    socket->open(asio::ip::udp::v4());
    socket->set_option(asio::socket_base::reuse_address(true));
    socket->bind({asio::ip::address_v4::any(), static_cast<unsigned short>(port)});
    socket->set_option(asio::ip::unicast::hops(kMulticastHops));
    interfaces = listMulticastInterfaces();
  } catch (const std::exception& error) {
    boost::system::error_code ignored;
    socket->close(ignored);
    logger().warning("Failed to bind socket", errorText(error));
    // The previous listener was stopped above, so after a failed bind the service stays without
    // one until the next start.
    co_return;
  }
  try {
    std::vector<std::string> joinedNames;
    for (const auto& candidate : interfaces) {
      try {
        const auto group = asio::ip::make_address_v4(settings.multicastGroup);
        ip_mreqn request{};
        request.imr_multiaddr.s_addr = htonl(group.to_uint());
        request.imr_address.s_addr = htonl(INADDR_ANY);
        // The index picks the interface to join on, which is why the address field can stay
        // INADDR_ANY. The group is joined once per interface, and a failure on one does not
        // prevent the others.
        request.imr_ifindex = static_cast<int>(candidate.index);
        if (::setsockopt(socket->native_handle(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request,
                         sizeof request) != 0) {
          // This is the standard library's system_error, not Boost's, so errorText() falls through
          // to what() and the log text carries the "join" prefix.
          throw std::system_error(errno, std::generic_category(), "join");
        }
        joinedNames.push_back(candidate.name);
      } catch (const std::exception& error) {
        logger().warning("Failed to join multicast on " + candidate.name, errorText(error));
      }
    }
    if (joinedNames.empty()) {
      // Listening goes on without a membership; the socket is still bound to the port.
      logger().warning("No network interfaces joined multicast group " + settings.multicastGroup);
    }
    configureSocket(*socket);
    // Must be in place before the reader runs, since the reader gives up as soon as socket_ is not
    // its own socket.
    socket_ = socket;
    listening_ = true;
    spawnDetached(nearby_.executor(), "read UDP announcements", readDatagrams(socket));
    env.networkLog(std::string("[UDP] ") + (wasActive ? "Restarting" : "Starting") +
                   " multicast listener on " + std::to_string(port) + " via " +
                   joined(joinedNames, "no interface"));
  } catch (const std::exception& error) {
    if (socket_ == socket) {
      socket_.reset();
      listening_ = false;
    }
    boost::system::error_code ignored;
    socket->close(ignored);
    logger().warning("Failed to start multicast listener", errorText(error));
    env.networkLog(std::string("[UDP] Listener startup failed: ") + errorText(error));
  }
}

// Takes every waiting datagram, then waits for the socket's next event. An error the socket
// reports with an event is the listener's failure (the listener goes on); a failed read
// ends only that batch.
asio::awaitable<void> MulticastService::readDatagrams(
    std::shared_ptr<asio::ip::udp::socket> socket) {
  // Holds the service for as long as the loop runs, so the loop ends through a stop or restart,
  // not through the last outside owner letting go.
  auto self = shared_from_this();
  auto& env = nearby_.environment();
  std::array<char, kMaxDatagramBytes> buffer{};
  boost::system::error_code setup;
  // The inner loop reads until the socket reports would_block; on a blocking socket that last read
  // would hang the thread.
  socket->non_blocking(true, setup);
  if (setup) co_return;
  for (;;) {
    for (std::size_t taken = 0;; ++taken) {
      if (taken == kDatagramsBeforeYield) {
        // A stream of datagrams must not hold the app loop.
        taken = 0;
        co_await asio::post(nearby_.executor(), asio::use_awaitable);
        // A stop or restart may have run during the yield, in which case this socket is closed.
        if (socket_ != socket) co_return;
      }
      asio::ip::udp::endpoint sender;
      boost::system::error_code error;
      const std::size_t bytes = socket->receive_from(asio::buffer(buffer), sender, 0, error);
      if (error == asio::error::would_block || error == asio::error::try_again) break;
      if (error) {
        if (socket_ == socket) {
          logger().warning("Failed to read multicast datagram", error.message());
        }
        break;
      }
      std::string data(buffer.data(), bytes);
      std::string ip = sender.address().is_v4() ? sender.address().to_string() : std::string();
      // Handled in a coroutine of its own, because a hello to one slow peer would otherwise hold
      // up the reading of other announcements.
      spawnDetached(nearby_.executor(), "handle a UDP announcement",
                    handleAnnouncement(std::move(data), std::move(ip)));
    }
    auto [waitError] = co_await socket->async_wait(asio::socket_base::wait_read,
                                                   asio::as_tuple(asio::use_awaitable));
    if (socket_ != socket || waitError == asio::error::operation_aborted) co_return;
    boost::system::error_code failure = waitError;
    if (!failure) {
      // A wait can succeed merely because the socket has an error to deliver. Reading that error
      // clears it, so the next wait does not wake for it again and the pause below is kept for
      // failed waits.
      if (const int pending = pendingSocketError(*socket)) {
        failure.assign(pending, boost::system::system_category());
      }
    }
    if (failure) {
      logger().warning("Multicast listener failed", failure.message());
      env.networkLog("[UDP] Listener failed: " + failure.message());
    }
    if (waitError) {
      asio::steady_timer pause(nearby_.executor(), kReadErrorPause);
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }
}

asio::awaitable<void> MulticastService::handleAnnouncement(std::string data, std::string ip) {
  auto& env = nearby_.environment();
  try {
    const auto announcement = parseAnnouncement(data);
    // Announcements carrying this device's own fingerprint are dropped, or it would greet and list
    // itself.
    if (!announcement || announcement->fingerprint == env.ownFingerprint()) co_return;
    if (!nearby_.isDiscoverable() || !env.runningServer()) co_return;
    if (announcement->exit) {
      // The fingerprint goes along, so an exit datagram removes a device only if the one listed at
      // that address has the same fingerprint.
      if (nearby_.removeDeviceByIp(ip, announcement->fingerprint)) {
        env.networkLog("[UDP] Exit announcement from " + ip);
      }
      co_return;
    }
    // Only private hosts are probed on the word of a datagram.
    if (!isProbeableAddress(ip)) co_return;
    if (!announcement->validPort) {
      env.networkLog("[UDP] Announcement from " + ip + " with invalid TCP port " +
                     announcement->portField);
      co_return;
    }
    const auto port = *announcement->port;
    env.networkLog("[UDP] Announcement from " + ip + "; TCP endpoint " + ip + ":" +
                   std::to_string(port));
    // Marked before the hello, so the sighting counts even when the peer does not answer or
    // sendHello() reuses a recent result.
    nearby_.markPresence(announcement->fingerprint, PresenceSource::udp);
    std::optional<std::string> expected(announcement->fingerprint);
    auto pending = nearby_.sendHello(ip, port, expected);
    co_await std::move(pending);
  } catch (const std::exception& error) {
    env.networkLog(std::string("[UDP] ") + errorText(error));
  }
}

}  // namespace qv
