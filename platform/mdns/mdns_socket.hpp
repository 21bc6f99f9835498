#pragma once
// The multicast DNS socket: UDP on 0.0.0.0:5353 shared with other responders on the
// host, joined to 224.0.0.251 on each usable IPv4 interface. Every datagram read tells
// the interface it came in on, so replies can go back out on that interface only.
// Use from one thread (the executor's).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/mdns/mdns_types.hpp"

namespace qv::mdns {

struct NetworkInterface {
  std::string name;
  unsigned index = 0;
  bool loopback = false;
  std::vector<asio::ip::address_v4> addresses;
};

// Up, multicast-capable IPv4 interfaces (one entry per interface, all its addresses).
// Loopback is left out unless it is the only interface.
std::vector<NetworkInterface> usableInterfaces();

struct Datagram {
  std::vector<uint8_t> bytes;
  asio::ip::udp::endpoint source;
  unsigned interfaceIndex = 0;  // 0 when unknown
};

class MdnsSocket {
 public:
  explicit MdnsSocket(asio::any_io_executor executor);
  ~MdnsSocket();
  MdnsSocket(const MdnsSocket&) = delete;
  MdnsSocket& operator=(const MdnsSocket&) = delete;

  // Binds and joins the group on each interface; raises MdnsError(socket) when the
  // socket cannot be bound or no interface could be joined.
  void open(std::vector<NetworkInterface> interfaces);
  void close();
  bool isOpen() const;
  const std::vector<NetworkInterface>& interfaces() const { return interfaces_; }

  // The next datagram; raises MdnsError(socket) on a read failure and
  // MdnsError(stopped) once closed.
  asio::awaitable<Datagram> receive();

  // Sends to the group on one interface, or on all of them when none is given. Answers
  // whether at least one send went out; send failures are only logged.
  bool sendMulticast(std::span<const uint8_t> bytes,
                     std::optional<unsigned> interfaceIndex = std::nullopt);
  bool sendTo(std::span<const uint8_t> bytes, const asio::ip::udp::endpoint& to);

 private:
  asio::ip::udp::socket socket_;
  std::vector<NetworkInterface> interfaces_;
};

}  // namespace qv::mdns
