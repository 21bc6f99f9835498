#pragma once
// The byte stream under one HTTP connection, with the stream type erased so that the
// connection logic is compiled once and serves TLS, plain TCP and in-memory streams alike.
// Results are values (error code, bytes), never exceptions.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/completion_condition.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <span>
#include <tuple>

namespace qv::http::detail {

namespace asio = boost::asio;
using IoResult = std::tuple<boost::system::error_code, std::size_t>;

class Transport {
 public:
  virtual ~Transport() = default;
  // Reads at least `atLeast` bytes into `into` unless the stream ends or fails first.
  virtual asio::awaitable<IoResult> read(asio::mutable_buffer into, std::size_t atLeast) = 0;
  // Writes every byte of `buffers` unless the stream fails first.
  virtual asio::awaitable<IoResult> write(std::span<const asio::const_buffer> buffers) = 0;
  // Closes the stream at once; pending operations complete with an error.
  virtual void close() = 0;
  // Ends pending operations with operation_aborted; the stream stays open. Streams whose
  // operations never wait need nothing.
  virtual void cancel() {}

  // When set, stamped with the time of every piece moved (read or written), so that a
  // watchdog can bound the gaps between pieces without a timer per operation.
  std::chrono::steady_clock::time_point* activity = nullptr;
  // Set while the connection takes in the last bytes of a client before closing on its own
  // (bounded): a server's stop leaves it to finish, so that the reply already sent is read.
  bool closing = false;
};

template <class Stream>
class StreamTransport final : public Transport {
  // Largest piece asked of the stream by one read or write call.
  static constexpr std::size_t kMaxPiece = 1024 * 1024;

 public:
  explicit StreamTransport(Stream& stream) : stream_(stream) {}

  asio::awaitable<IoResult> read(asio::mutable_buffer into, std::size_t atLeast) override {
    // A failure that came with the last bytes is answered again at once: the reactor has
    // already reported the reset or end of that socket, and a fresh read on it would wait
    // for an event that never comes.
    if (readFailure_) co_return IoResult{readFailure_, 0};
    auto condition = [this, atLeast](const boost::system::error_code& ec,
                                     std::size_t done) -> std::size_t {
      if (done > 0 && activity != nullptr) *activity = std::chrono::steady_clock::now();
      if (ec || done >= atLeast) return 0;
      return kMaxPiece;
    };
    auto result =
        co_await asio::async_read(stream_, into, condition, asio::as_tuple(asio::use_awaitable));
    // A canceled read leaves the stream to its owner, who closes it.
    const auto& ec = std::get<0>(result);
    if (ec && ec != asio::error::operation_aborted) readFailure_ = ec;
    co_return result;
  }
  asio::awaitable<IoResult> write(std::span<const asio::const_buffer> buffers) override {
    auto condition = [this](const boost::system::error_code& ec, std::size_t done) -> std::size_t {
      if (done > 0 && activity != nullptr) *activity = std::chrono::steady_clock::now();
      return ec ? 0 : kMaxPiece;
    };
    co_return co_await asio::async_write(stream_, buffers, condition,
                                         asio::as_tuple(asio::use_awaitable));
  }
  void close() override {
    boost::system::error_code ignored;
    if constexpr (requires { stream_.lowest_layer(); }) {
      stream_.lowest_layer().close(ignored);
    } else {
      stream_.close(ignored);
    }
  }
  void cancel() override {
    boost::system::error_code ignored;
    if constexpr (requires { stream_.lowest_layer().cancel(ignored); }) {
      stream_.lowest_layer().cancel(ignored);
    } else if constexpr (requires { stream_.cancel(ignored); }) {
      stream_.cancel(ignored);
    }
  }

 private:
  Stream& stream_;
  boost::system::error_code readFailure_;
};

}  // namespace qv::http::detail
