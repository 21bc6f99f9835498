#pragma once
// A multicast DNS responder for one DNS-SD service instance. advertise() probes for the
// instance and host names (three probes 250 ms apart; a name that is taken is renamed as
// DNS-SD does, "Name (2)", "Name (3)", ...), then announces the records twice, one second
// apart, and answers queries for them (PTR, SRV, TXT and A, with the related records as
// additional answers, known answers suppressed). The host name is a random label of our
// own ("quorvane-<hex>.local"), never the computer's name; its A records are the
// addresses of the interface a query came in on. stop() sends goodbye records (TTL 0).
//
// Every call and every event happens on the executor's thread. Virtual so that tests of
// its users can put a fake in its place.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mdns/mdns_socket.hpp"
#include "platform/mdns/mdns_types.hpp"

namespace qv::mdns {

struct ResponderOptions {
  std::vector<NetworkInterface> interfaces;  // empty: the usable interfaces at advertise()
  std::string hostLabel;                     // empty: a random "quorvane-<hex>"
};

class MdnsResponder {
 public:
  using Handler = std::function<void(const AdvertiseEvent&)>;

  explicit MdnsResponder(asio::any_io_executor executor, ResponderOptions options = {});
  // Sends the goodbye records when still advertising.
  virtual ~MdnsResponder();
  MdnsResponder(const MdnsResponder&) = delete;
  MdnsResponder& operator=(const MdnsResponder&) = delete;

  // Claims a name for the service and starts answering for it; completes with the final
  // instance name once probing has succeeded (announcing goes on in the background).
  // A later clash reports nameConflict, renames, probes again and reports renamed.
  // Raises MdnsError: badArgument (malformed type, empty name, TXT entry over 255
  // bytes, already advertising), socket, conflict (no free name after many renames),
  // stopped (stop() was called meanwhile).
  virtual asio::awaitable<std::string> advertise(ServiceRegistration service, Handler handler = {});
  // Sends goodbye records for an advertised service and closes the socket. Never fails.
  virtual asio::awaitable<void> stop();

  virtual bool advertising() const;
  // The current instance label and host name ("quorvane-1a2b3c4d5e6f.local").
  std::string instanceName() const;
  std::string hostName() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace qv::mdns
