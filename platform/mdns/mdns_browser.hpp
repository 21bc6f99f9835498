#pragma once
// A DNS-SD browser over multicast DNS. It queries for one service type continuously (1 s,
// then doubling up to one hour, with known-answer suppression), keeps the answers in a
// bounded cache with refresh queries and expiry, resolves found instances to host, port,
// addresses and TXT entries, and reports what it sees:
//   started                       once start() has opened the socket;
//   found                         a new instance (with whatever is known of it already);
//   resolved                      its SRV, TXT and address records are all known; reported
//                                 without asking when they come in one response, and again
//                                 (after `updated`) when they change;
//   updated                       a resolved instance whose records changed;
//   resolveFailed                 a resolution got no complete answer in time;
//   lost                          the instance said goodbye or its PTR record expired;
//   stopped                       stop() was called;
//   error                         the socket failed; the browse has ended (call stop()).
// Every call and every event happens on the executor's thread. The handler may call
// resolve() and stop().
//
// Virtual so that tests of its users can put a fake in its place.

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mdns/mdns_socket.hpp"
#include "platform/mdns/mdns_types.hpp"

namespace qv::mdns {

class MdnsBrowser {
 public:
  using Handler = std::function<void(const BrowseEvent&)>;

  // `interfaces` empty: the usable interfaces at start().
  explicit MdnsBrowser(asio::any_io_executor executor,
                       std::vector<NetworkInterface> interfaces = {});
  virtual ~MdnsBrowser();
  MdnsBrowser(const MdnsBrowser&) = delete;
  MdnsBrowser& operator=(const MdnsBrowser&) = delete;

  // Starts browsing `serviceType` ("_name._tcp"). Raises MdnsError (badArgument for a
  // malformed type, socket when the socket cannot be set up); nothing is started then.
  // Starting while running raises MdnsError(badArgument).
  virtual void start(const std::string& serviceType, Handler handler);
  // Asks for the records of a found instance; the outcome arrives as resolved or
  // resolveFailed. An instance already resolved is reported resolved again.
  virtual void resolve(const std::string& instanceName);
  // Ends the browse and reports stopped; no event follows. Does nothing when not started.
  virtual void stop();
  virtual bool running() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace qv::mdns
