#pragma once
// Reading from a Transport: the bytes received past a head (InputBuffer), the body framings
// (length, chunked, until close) decoded straight into the caller's span, and a watchdog that
// closes the transport when a limit passes.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/http/detail/head_parser.hpp"
#include "platform/http/transport.hpp"

namespace qv::http::detail {

// Bytes read from the transport and not yet consumed.
class InputBuffer {
 public:
  // Left uninitialised: a connection's requests mostly use a few hundred bytes of it.
  explicit InputBuffer(std::size_t capacity)
      : data_(std::make_unique_for_overwrite<char[]>(capacity)), capacity_(capacity) {}
  std::span<const char> available() const { return {data_.get() + begin_, end_ - begin_}; }
  bool empty() const { return begin_ == end_; }
  void consume(std::size_t n);
  // Moves the unconsumed bytes to the front and reads at least one more byte.
  asio::awaitable<IoResult> fill(Transport& transport);
  bool full() const { return begin_ == 0 && end_ == capacity_; }
  // Takes up to `into.size()` unconsumed bytes.
  std::size_t take(std::span<unsigned char> into);

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

enum class BodyFault { none, truncated, malformed, io };

struct BodyRead {
  std::size_t bytes = 0;
  BodyFault fault = BodyFault::none;
  boost::system::error_code ec;  // for io
};

class BodyDecoder {
 public:
  BodyDecoder(Transport& transport, InputBuffer& input) : transport_(transport), input_(input) {}

  void start(const BodyFraming& framing);
  // Bytes of the body placed into `into`; 0 with no fault at the end of the body.
  asio::awaitable<BodyRead> read(std::span<unsigned char> into);
  bool done() const { return state_ == State::done; }
  bool failed() const { return failed_; }
  // Bytes the framing still promises (length framing only).
  std::optional<std::uint64_t> remaining() const;

 private:
  enum class State { length, untilClose, chunkSize, chunkData, chunkDataEnd, trailer, done };

  asio::awaitable<BodyRead> readRaw(std::span<unsigned char> into, std::uint64_t limit,
                                    bool endIsFine);
  // Reads one CRLF-terminated line of the chunked framing.
  asio::awaitable<std::optional<std::string>> readLine(BodyRead& fault);
  BodyRead fail(BodyFault fault, boost::system::error_code ec = {});

  Transport& transport_;
  InputBuffer& input_;
  State state_ = State::done;
  std::uint64_t left_ = 0;  // of the length body or the current chunk
  std::size_t trailerBytes_ = 0;
  bool failed_ = false;
};

// Closes a transport when a limit passes. `gap` mode: the limit counts from the last byte
// moved (the transport stamps progress); `total` mode: from the arming.
class Deadline {
 public:
  Deadline(asio::any_io_executor executor, Transport& transport);
  ~Deadline();
  void armGap(std::chrono::milliseconds limit);
  void armTotal(std::chrono::milliseconds limit);
  void disarm();
  bool fired() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qv::http::detail
