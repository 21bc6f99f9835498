#pragma once
// The running HTTPS server and the pending pairing request. The two handles have no JSON
// form: encoding a state that holds one fails, and they compare by identity.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "records/record_codec.hpp"

namespace qv {

// The host's listening server; the server controller derives its listener from this.
class ServerHandle {
 public:
  static constexpr std::string_view kTypeName = "ServerHandle";
  virtual ~ServerHandle() = default;
};

// Where the approval dialog delivers the host user's answer to a waiting pairing request:
// the first answer counts and closes the channel.
class PairResponseHandler {
 public:
  static constexpr std::string_view kTypeName = "PairResponseHandler";
  virtual ~PairResponseHandler() = default;
  virtual bool isClosed() const = 0;
  // Delivers the decision (true approves) and closes; does nothing once closed.
  virtual void send(bool decision) = 0;
  virtual void close() = 0;
};

template <class Handle>
struct HandleValueCodec {
  static constexpr std::string_view kName = Handle::kTypeName;
  static constexpr bool kEncodable = false;
  static bool isNull(const std::shared_ptr<Handle>& handle) { return handle == nullptr; }
  static void appendText(std::string& out, const std::shared_ptr<Handle>& handle) {
    out += handle ? "Instance of " : "null";
    if (handle) out += Handle::kTypeName;
  }
  static std::size_t hash(const std::shared_ptr<Handle>& handle) {
    return std::hash<const Handle*>{}(handle.get());
  }
};

template <>
struct ValueCodec<std::shared_ptr<ServerHandle>> : HandleValueCodec<ServerHandle> {};
template <>
struct ValueCodec<std::shared_ptr<PairResponseHandler>> : HandleValueCodec<PairResponseHandler> {};

struct ServerStateChanges;

// Both pending fields are set together when a pairing request starts waiting and cleared
// together when it ends.
struct ServerState {
  std::shared_ptr<ServerHandle> httpServer;
  std::string alias;
  std::int64_t port = 0;
  std::optional<std::string> pairFingerprint;
  std::shared_ptr<PairResponseHandler> pairResponseHandler;  // null when none waits

  // Clear the pending request with {.pairFingerprint = std::nullopt, .pairResponseHandler =
  // nullptr}.
  ServerState copyWith(const ServerStateChanges& changes) const;
};
QV_RECORD(ServerState, httpServer, alias, port, pairFingerprint, pairResponseHandler)

struct ServerStateChanges {
  Given<std::shared_ptr<ServerHandle>> httpServer;
  Given<std::string> alias;
  Given<std::int64_t> port;
  Given<std::optional<std::string>> pairFingerprint;
  Given<std::shared_ptr<PairResponseHandler>> pairResponseHandler;
};
BOOST_DESCRIBE_STRUCT(ServerStateChanges, (),
                      (httpServer, alias, port, pairFingerprint, pairResponseHandler))

inline ServerState ServerState::copyWith(const ServerStateChanges& changes) const {
  return applyChanges(*this, changes);
}

}  // namespace qv
