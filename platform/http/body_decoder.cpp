/*
 * Decodes HTTP/1.1 body framing from a transport and puts time limits on the transport's I/O.
 * BodyDecoder first drains the InputBuffer, which may hold bytes read ahead, and then reads
 * straight into the caller's span; start() picks the first state from the framing and read() moves
 * on from there. Deadline works from the side: when its timer runs out it closes the transport,
 * the pending operation fails, and fired() tells the caller that time was the cause.
 */
#include "platform/http/detail/body_decoder.hpp"

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <cstring>

namespace qv::http::detail {

namespace {

// A direct read into the caller's span waits for at least this much (or the rest of the
// body), so a big span is filled by few large reads instead of one TLS record per call, and
// the socket wakes the read only once most of it is queued.
constexpr std::size_t kLargeReadMin = 256 * 1024;
// A body that ends at the close has no known rest: its reads wait for no more than this, so
// they never have the socket hold a read for bytes the peer may not send.
constexpr std::size_t kOpenEndedReadMin = 64 * 1024;
// Longest chunk-size line (with extensions) and the most trailer bytes accepted.
constexpr std::size_t kMaxChunkLine = 4096;
constexpr std::size_t kMaxTrailerBytes = 16 * 1024;

// A TLS peer may drop the connection without a closing alert, which shows as stream_truncated.
// Both codes mean no more bytes; the framing decides whether that is an error.
bool isEnd(const boost::system::error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

}  // namespace

void InputBuffer::consume(std::size_t n) {
  begin_ += std::min(n, end_ - begin_);
  // Rewinding an emptied buffer gives back its full capacity without a move in fill().
  if (begin_ == end_) begin_ = end_ = 0;
}

asio::awaitable<IoResult> InputBuffer::fill(Transport& transport) {
  // Moves the unread bytes to the front to make room behind them, so views taken from available()
  // before this call no longer hold.
  if (begin_ > 0) {
    std::memmove(data_.get(), data_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == capacity_) {
    co_return IoResult{asio::error::no_buffer_space, 0};
  }
  auto [ec, n] = co_await transport.read(asio::buffer(data_.get() + end_, capacity_ - end_), 1);
  end_ += n;
  co_return IoResult{ec, n};
}

std::size_t InputBuffer::take(std::span<unsigned char> into) {
  const std::size_t n = std::min(into.size(), end_ - begin_);
  std::memcpy(into.data(), data_.get() + begin_, n);
  consume(n);
  return n;
}

void BodyDecoder::start(const BodyFraming& framing) {
  failed_ = false;
  trailerBytes_ = 0;
  if (framing.chunked) {
    state_ = State::chunkSize;
  } else if (framing.untilClose) {
    state_ = State::untilClose;
  } else {
    // A missing length counts as 0, and such a body is done before the first read.
    left_ = framing.contentLength.value_or(0);
    state_ = left_ == 0 ? State::done : State::length;
  }
}

std::optional<std::uint64_t> BodyDecoder::remaining() const {
  if (state_ == State::done) return 0;
  if (state_ == State::length) return left_;
  // For chunked bodies left_ covers just the current chunk, so the total stays unknown.
  return std::nullopt;
}

BodyRead BodyDecoder::fail(BodyFault fault, boost::system::error_code ec) {
  // Later reads see State::done and give 0 bytes without a fault; failed_ keeps the difference
  // from a proper end.
  failed_ = true;
  state_ = State::done;
  return BodyRead{0, fault, ec};
}

asio::awaitable<BodyRead> BodyDecoder::readRaw(std::span<unsigned char> into, std::uint64_t limit,
                                               bool endIsFine) {
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), limit));
  // Buffered bytes come first to keep the order, and are handed out without waiting for the
  // network, even if they fill only part of the span. The limit keeps the next chunk's framing out
  // of the caller's data.
  if (!input_.empty()) co_return BodyRead{input_.take(into.first(want))};
  // With a 1 MiB span and 300000 bytes left, want is 300000 and the read waits for 262144; with
  // 100 left it waits for 100.
  const std::size_t atLeast = std::min(want, endIsFine ? kOpenEndedReadMin : kLargeReadMin);
  auto [ec, n] = co_await transport_.read(asio::buffer(into.data(), want), atLeast);
  // Bytes that arrived together with an error still reach the caller.
  if (n > 0) co_return BodyRead{n};
  if (isEnd(ec)) {
    if (endIsFine) co_return BodyRead{0};
    co_return fail(BodyFault::truncated, ec);
  }
  co_return fail(BodyFault::io, ec ? ec : asio::error::eof);
}

asio::awaitable<std::optional<std::string>> BodyDecoder::readLine(BodyRead& fault) {
  for (;;) {
    // Taken anew each round, because fill() may move the bytes.
    const auto bytes = input_.available();
    const std::string_view text(bytes.data(), bytes.size());
    const std::size_t end = text.find("\r\n");
    if (end != std::string_view::npos) {
      if (end > kMaxChunkLine) break;
      std::string line(text.substr(0, end));
      input_.consume(end + 2);
      co_return line;
    }
    // Stops a line without an end from filling the whole buffer.
    if (text.size() > kMaxChunkLine) break;
    auto [ec, n] = co_await input_.fill(transport_);
    if (n == 0) {
      fault = fail(isEnd(ec) ? BodyFault::truncated : BodyFault::io, ec);
      co_return std::nullopt;
    }
  }
  fault = fail(BodyFault::malformed);
  co_return std::nullopt;
}

asio::awaitable<BodyRead> BodyDecoder::read(std::span<unsigned char> into) {
  // An empty span must not reach readRaw: its 0 bytes would look like the end of an untilClose
  // body.
  if (into.empty() && state_ != State::done) co_return BodyRead{0};
  for (;;) {
    switch (state_) {
      case State::done:
        co_return BodyRead{0};
      case State::untilClose: {
        BodyRead r = co_await readRaw(into, UINT64_MAX, true);
        if (r.bytes == 0 && r.fault == BodyFault::none) state_ = State::done;
        co_return r;
      }
      case State::length: {
        BodyRead r = co_await readRaw(into, left_, false);
        left_ -= r.bytes;
        if (left_ == 0 && r.fault == BodyFault::none) state_ = State::done;
        co_return r;
      }
      case State::chunkSize: {
        BodyRead fault;
        auto line = co_await readLine(fault);
        if (!line) co_return fault;
        // Drops chunk extensions; without a semicolon, find gives npos and the whole line is kept.
        // "1A;x=1" leaves "1A", which becomes 1, then 1 * 16 + 10 = 26.
        const std::string_view sizeText = std::string_view(*line).substr(0, line->find(';'));
        std::uint64_t size = 0;
        std::size_t digits = 0;
        for (const char c : sizeText) {
          int v;
          if (c >= '0' && c <= '9') {
            v = c - '0';
          } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
          } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
          } else if (c == ' ' || c == '\t') {
            continue;
          } else {
            co_return fail(BodyFault::malformed);
          }
          // Another digit would push bits out at the top. Sixteen f digits still fit; a
          // seventeenth is refused.
          if (size > (UINT64_MAX >> 4)) co_return fail(BodyFault::malformed);
          size = size * 16 + static_cast<std::uint64_t>(v);
          ++digits;
        }
        // A line without digits must not pass as size 0, which would end the body.
        if (digits == 0) co_return fail(BodyFault::malformed);
        if (size == 0) {
          state_ = State::trailer;
        } else {
          left_ = size;
          state_ = State::chunkData;
        }
        break;
      }
      case State::chunkData: {
        BodyRead r = co_await readRaw(into, left_, false);
        left_ -= r.bytes;
        // The line break after the data is read by the next call, so the caller gets its bytes
        // without waiting for it.
        if (left_ == 0 && r.fault == BodyFault::none) state_ = State::chunkDataEnd;
        co_return r;
      }
      case State::chunkDataEnd: {
        BodyRead fault;
        auto line = co_await readLine(fault);
        if (!line) co_return fault;
        if (!line->empty()) co_return fail(BodyFault::malformed);
        state_ = State::chunkSize;
        break;
      }
      case State::trailer: {
        BodyRead fault;
        auto line = co_await readLine(fault);
        if (!line) co_return fault;
        // Counts the line break too, so the limit covers the bytes on the wire. The trailer fields
        // themselves are dropped.
        trailerBytes_ += line->size() + 2;
        if (trailerBytes_ > kMaxTrailerBytes) co_return fail(BodyFault::malformed);
        if (line->empty()) state_ = State::done;
        break;
      }
    }
  }
}

// Shared with the timer's handler, which can still run after the Deadline is gone.
struct Deadline::State {
  asio::steady_timer timer;
  Transport* transport;
  std::chrono::steady_clock::time_point activity;
  std::chrono::milliseconds limit{0};
  bool armed = false;
  bool gap = false;
  bool waiting = false;
  bool fired = false;
  std::uint64_t generation = 0;

  State(asio::any_io_executor executor, Transport& t) : timer(std::move(executor)), transport(&t) {}
};

namespace {

void watch(const std::shared_ptr<Deadline::State>& state);

}  // namespace

Deadline::Deadline(asio::any_io_executor executor, Transport& transport)
    : state_(std::make_shared<State>(std::move(executor), transport)) {}

// The transport must still be alive here. Its activity pointer is cleared because it points into
// the state, and the cancelled handler then finds armed false and stops.
Deadline::~Deadline() {
  state_->armed = false;
  state_->transport->activity = nullptr;
  state_->transport = nullptr;
  state_->timer.cancel();
}

namespace {

void watch(const std::shared_ptr<Deadline::State>& state) {
  state->waiting = true;
  // The error code is ignored on purpose: moving the expiry also ends the wait, and the handler
  // then compares the clock with the due time and waits again if needed.
  state->timer.async_wait([state](const boost::system::error_code&) {
    state->waiting = false;
    if (!state->armed || state->transport == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    // With a limit of 30 s and activity last set at 20 s, a wake-up at 30 s finds 50 s due and
    // waits 20 s more.
    const auto due = state->activity + state->limit;
    if (now < due) {
      state->timer.expires_at(due);
      watch(state);
      return;
    }
    // Set before closing, so that the failure this causes already reads as a timeout.
    state->fired = true;
    state->armed = false;
    state->transport->close();
  });
}

}  // namespace

// Once fired, the transport is closed for good: `fired` stays set so that every later
// failure on it still reads as the timeout.
void Deadline::armGap(std::chrono::milliseconds limit) {
  auto& s = *state_;
  if (s.fired) return;
  s.armed = true;
  s.gap = true;
  s.limit = limit;
  s.activity = std::chrono::steady_clock::now();
  // Gives the transport the time point itself, so progress recorded there moves the due time.
  s.transport->activity = &s.activity;
  // A pending wait that ends early re-arms itself for the remaining time.
  if (!s.waiting || s.timer.expiry() > s.activity + limit) {
    s.timer.expires_at(s.activity + limit);
    // Setting the expiry has cancelled a pending wait, whose handler starts the next one. Calling
    // watch() then as well would leave two waits running.
    if (!s.waiting) watch(state_);
  }
}

void Deadline::armTotal(std::chrono::milliseconds limit) {
  auto& s = *state_;
  if (s.fired) return;
  s.armed = true;
  s.gap = false;
  s.limit = limit;
  s.activity = std::chrono::steady_clock::now();
  // Progress must not extend a total limit, so the transport loses its pointer to the time point.
  s.transport->activity = nullptr;
  if (!s.waiting || s.timer.expiry() > s.activity + limit) {
    s.timer.expires_at(s.activity + limit);
    if (!s.waiting) watch(state_);
  }
}

void Deadline::disarm() {
  // The timer keeps running; its handler does nothing while unarmed, and a later arm can take over
  // the pending wait.
  state_->armed = false;
  if (state_->transport != nullptr) state_->transport->activity = nullptr;
}

bool Deadline::fired() const {
  return state_->fired;
}

}  // namespace qv::http::detail
