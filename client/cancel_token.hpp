#pragma once
// A caller's handle to abort the peer requests and reply streams it is passed to. It is an
// Asio cancellation signal: while an operation runs under it, cancelling emits a terminal
// cancellation into that operation, which then closes its connection.

#include <boost/asio/cancellation_signal.hpp>
#include <memory>
#include <string>

namespace qv {

inline constexpr const char* kCanceledReason = "Canceled";

class CancelToken {
 public:
  // Only the first call counts; later reasons are ignored.
  void cancel(std::string reason = kCanceledReason) {
    if (cancelled_) return;
    cancelled_ = true;
    reason_ = std::move(reason);
    signal_.emit(boost::asio::cancellation_type::terminal);
  }
  bool isCancelled() const { return cancelled_; }
  const std::string& reason() const { return reason_; }
  boost::asio::cancellation_slot slot() { return signal_.slot(); }

 private:
  boost::asio::cancellation_signal signal_;
  bool cancelled_ = false;
  std::string reason_;
};

using CancelTokenPtr = std::shared_ptr<CancelToken>;

}  // namespace qv
