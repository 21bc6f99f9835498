#pragma once
// The discovery and pairing routes: info (who are you), hello (here I am), pair (may I
// pair) and show (a second instance on this computer hands over to the running one).

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "host/rate_limiter.hpp"
#include "host/server_context.hpp"
#include "records/favorite_device.hpp"
#include "records/pairing_records.hpp"

namespace qv {

namespace asio = boost::asio;

namespace http {
class Request;
class Response;
class Router;
}  // namespace http

class PairDecisionChannel;

class PairingEndpoints {
 public:
  static constexpr int kInfoCapacity = 60;
  static constexpr int kPairCapacity = 10;
  // How long the host waits for its user's decision, counted from the moment the approval
  // page opens; it ends before the requester's own 360 s limit.
  static constexpr std::chrono::seconds kDecisionLimit{300};

  // Waits out a time; tests drive it instead of the clock.
  using Delay = std::function<asio::awaitable<void>(std::chrono::steady_clock::duration)>;

  struct Options {
    std::chrono::steady_clock::duration decisionLimit = kDecisionLimit;
    RateLimiter::Now now = &RateLimiter::Clock::now;
    Delay decisionDelay = {};  // the decision limit's wait; a steady timer when empty
  };

  explicit PairingEndpoints(ServerContext& context);
  PairingEndpoints(ServerContext& context, Options options);
  ~PairingEndpoints();

  // Binds the routes to this server's alias, this device's fingerprint and the port.
  void registerPairingRoutes(http::Router& router, std::string alias, std::string fingerprint,
                             int port);

  // Delivers the host user's decision to the waiting pairing request; the first decision
  // counts. ServerNotRunning when the server is stopped.
  void respondToPairRequest(bool decision);

  RateLimiter& infoLimiter() { return infoLimiter_; }
  RateLimiter& pairLimiter() { return pairLimiter_; }

  struct Bound {
    std::string alias;
    std::string fingerprint;
    int port = 0;
  };

 private:
  RegisterDto hostDto(const Bound& bound) const;
  asio::awaitable<void> handleInfo(Bound bound, http::Request& request, http::Response& response);
  asio::awaitable<void> handleHello(Bound bound, http::Request& request, http::Response& response);
  asio::awaitable<void> handlePair(Bound bound, http::Request& request, http::Response& response);
  asio::awaitable<void> handleShow(http::Request& request, http::Response& response);
  asio::awaitable<void> probeAnnouncedPeer(std::string address, int port,
                                           std::optional<std::string> expected);
  // Shows the approval page and carries out the user's answer; the page closes when this is
  // cancelled.
  asio::awaitable<void> askUser(FavoriteDevice candidate,
                                std::shared_ptr<PairDecisionChannel> channel);
  void clearPending(const std::shared_ptr<PairDecisionChannel>& channel);

  ServerContext& context_;
  Options options_;
  RateLimiter infoLimiter_;
  RateLimiter pairLimiter_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
