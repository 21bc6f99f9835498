/*
 * Finds the IPv4 interfaces worth using and runs one UDP socket over them. open() sets the
 * options, binds, joins the group and keeps the interfaces that joined in interfaces_, the list
 * sendMulticast() later walks. receive() lets Asio wait for readability but reads with recvmsg,
 * because the arrival interface comes as a control message beside the data. Setup and read
 * failures throw MdnsError, while send failures are logged and answered with false. close() ends a
 * waiting receive() with the stopped error.
 */
#include "platform/mdns/mdns_socket.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>

#include "platform/logger/logger.hpp"

namespace qv::mdns {

namespace {

// mDNS messages may reach 9000 bytes (RFC 6762 section 17).
constexpr std::size_t kMaxDatagramBytes = 9000;
constexpr int kMulticastTtl = 255;
constexpr std::size_t kControlBytes = 128;

const log::Logger& logger() {
  static const log::Logger instance("MdnsSocket");
  return instance;
}

// Reads errno, so call it straight after the failing call, before anything else can overwrite it.
std::string errnoText(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

void setIntOption(int fd, int level, int option, int value, const char* what) {
  if (::setsockopt(fd, level, option, &value, sizeof value) != 0) {
    throw MdnsError(MdnsErrorCode::socket, errnoText(what));
  }
}

}  // namespace

std::vector<NetworkInterface> usableInterfaces() {
  std::vector<NetworkInterface> all;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    throw MdnsError(MdnsErrorCode::socket, errnoText("getifaddrs"));
  }
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    if ((it->ifa_flags & IFF_UP) == 0) continue;
    const bool loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
    // Loopback is kept even without IFF_MULTICAST, which Linux does not normally set on it, so
    // that a host with no network still has an interface.
    if (!loopback && (it->ifa_flags & IFF_MULTICAST) == 0) continue;
    const unsigned index = ::if_nametoindex(it->ifa_name);
    if (index == 0) continue;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    const asio::ip::address_v4 address(ntohl(sin->sin_addr.s_addr));
    // getifaddrs gives one node per address, so nodes with the same index are merged: an interface
    // with two IPv4 addresses becomes one entry with two addresses, and the group is joined on it
    // once.
    auto found = std::find_if(all.begin(), all.end(),
                              [&](const NetworkInterface& i) { return i.index == index; });
    if (found == all.end()) {
      all.push_back(NetworkInterface{it->ifa_name, index, loopback, {address}});
    } else {
      found->addresses.push_back(address);
    }
  }
  ::freeifaddrs(list);
  const bool anyOther =
      std::any_of(all.begin(), all.end(), [](const NetworkInterface& i) { return !i.loopback; });
  if (anyOther) {
    std::erase_if(all, [](const NetworkInterface& i) { return i.loopback; });
  }
  return all;
}

MdnsSocket::MdnsSocket(asio::any_io_executor executor) : socket_(std::move(executor)) {}

MdnsSocket::~MdnsSocket() {
  close();
}

bool MdnsSocket::isOpen() const {
  return socket_.is_open();
}

void MdnsSocket::open(std::vector<NetworkInterface> interfaces) {
  // Makes open() repeatable: an earlier socket is dropped first, which also ends a receive()
  // waiting on it.
  close();
  boost::system::error_code ec;
  socket_.open(asio::ip::udp::v4(), ec);
  if (ec) throw MdnsError(MdnsErrorCode::socket, "Cannot open mDNS socket: " + ec.message());
  try {
    const int fd = socket_.native_handle();
    // Both reuse options must be set before bind, or binding fails when another responder on the
    // host already holds the port.
    socket_.set_option(asio::socket_base::reuse_address(true));
    setIntOption(fd, SOL_SOCKET, SO_REUSEPORT, 1, "SO_REUSEPORT");
    setIntOption(fd, IPPROTO_IP, IP_PKTINFO, 1, "IP_PKTINFO");
    // Loops our multicasts back to this host so that other listeners here hear them; this socket,
    // being a member too, can receive its own datagrams.
    setIntOption(fd, IPPROTO_IP, IP_MULTICAST_LOOP, 1, "IP_MULTICAST_LOOP");
    setIntOption(fd, IPPROTO_IP, IP_MULTICAST_TTL, kMulticastTtl, "IP_MULTICAST_TTL");
    setIntOption(fd, IPPROTO_IP, IP_TTL, kMulticastTtl, "IP_TTL");
    socket_.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), kMdnsPort), ec);
    if (ec) {
      throw MdnsError(MdnsErrorCode::socket, "Cannot bind UDP port 5353: " + ec.message());
    }
    // Makes the synchronous send_to in sendTo() return an error instead of blocking when the send
    // buffer is full.
    socket_.non_blocking(true);
    interfaces_.clear();
    std::string failures;
    for (auto& itf : interfaces) {
      ip_mreqn request{};
      request.imr_multiaddr.s_addr = inet_addr(kMdnsGroup);
      request.imr_ifindex = static_cast<int>(itf.index);
      // EADDRINUSE means the socket already belongs to the group on that interface, so it counts
      // as joined. Other failures skip the interface and are gathered as text such as " eth1 (No
      // such device)".
      if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0 &&
          errno != EADDRINUSE) {
        failures += " " + itf.name + " (" + std::strerror(errno) + ")";
        continue;
      }
      interfaces_.push_back(std::move(itf));
    }
    if (interfaces_.empty()) {
      throw MdnsError(MdnsErrorCode::socket,
                      "Cannot join the mDNS group on any interface" +
                          (failures.empty() ? std::string(" (none usable)") : ":" + failures));
    }
    if (!failures.empty()) logger().warning("Cannot join the mDNS group on" + failures);
  } catch (...) {
    // Leaves no half-configured socket behind: after a throw isOpen() is false.
    close();
    throw;
  }
}

void MdnsSocket::close() {
  boost::system::error_code ignored;
  socket_.close(ignored);
}

asio::awaitable<Datagram> MdnsSocket::receive() {
  for (;;) {
    if (!socket_.is_open()) throw MdnsError(MdnsErrorCode::stopped, "mDNS socket closed");
    auto [ec] = co_await socket_.async_wait(asio::socket_base::wait_read,
                                            asio::as_tuple(asio::use_awaitable));
    // Both checks count: after a close() and a new open() the socket is open again, yet the old
    // wait still completes with operation_aborted and must end.
    if (!socket_.is_open() || ec == asio::error::operation_aborted) {
      throw MdnsError(MdnsErrorCode::stopped, "mDNS socket closed");
    }
    if (ec) throw MdnsError(MdnsErrorCode::socket, "mDNS socket wait failed: " + ec.message());

    Datagram datagram;
    datagram.bytes.resize(kMaxDatagramBytes);
    sockaddr_in from{};
    iovec iov{datagram.bytes.data(), datagram.bytes.size()};
    alignas(cmsghdr) unsigned char control[kControlBytes];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // Readiness can be out of date by now, so the read must not block; EAGAIN simply goes back to
    // waiting.
    const ssize_t n = ::recvmsg(socket_.native_handle(), &msg, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      // ICMP errors from earlier unicast sends surface here; they are not fatal.
      if (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH) continue;
      throw MdnsError(MdnsErrorCode::socket, errnoText("mDNS socket read failed"));
    }
    if ((msg.msg_flags & MSG_TRUNC) != 0) continue;  // larger than any valid mDNS message
    datagram.bytes.resize(static_cast<std::size_t>(n));
    datagram.source = asio::ip::udp::endpoint(asio::ip::address_v4(ntohl(from.sin_addr.s_addr)),
                                              ntohs(from.sin_port));
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info{};
        // Copied out because the payload of a control message need not be aligned for in_pktinfo.
        // Without this message interfaceIndex stays 0.
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        datagram.interfaceIndex = static_cast<unsigned>(info.ipi_ifindex);
      }
    }
    co_return datagram;
  }
}

bool MdnsSocket::sendMulticast(std::span<const uint8_t> bytes,
                               std::optional<unsigned> interfaceIndex) {
  if (!socket_.is_open()) return false;
  const int fd = socket_.native_handle();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kMdnsPort);
  to.sin_addr.s_addr = inet_addr(kMdnsGroup);
  bool sent = false;
  for (const auto& itf : interfaces_) {
    // An index matching no joined interface sends nothing, and the method answers false.
    if (interfaceIndex && itf.index != *interfaceIndex) continue;
    ip_mreqn out{};
    out.imr_ifindex = static_cast<int>(itf.index);
    // IP_MULTICAST_IF is a setting of the whole socket, so it is set again right before each send.
    // A failure on one interface does not stop the others.
    if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out) != 0 ||
        ::sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to),
                 sizeof to) < 0) {
      logger().fine(errnoText(("mDNS send on " + itf.name + " failed").c_str()));
      continue;
    }
    sent = true;
  }
  return sent;
}

bool MdnsSocket::sendTo(std::span<const uint8_t> bytes, const asio::ip::udp::endpoint& to) {
  if (!socket_.is_open()) return false;
  boost::system::error_code ec;
  socket_.send_to(asio::buffer(bytes.data(), bytes.size()), to, 0, ec);
  if (ec) logger().fine("mDNS unicast send failed: " + ec.message());
  return !ec;
}

}  // namespace qv::mdns
