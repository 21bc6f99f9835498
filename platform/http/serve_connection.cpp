#include "platform/http/serve_connection.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include "platform/async/spawn.hpp"
#include "platform/http/detail/body_decoder.hpp"
#include "platform/http/detail/head_parser.hpp"
#include "platform/http/errors.hpp"
#include "platform/logger/logger.hpp"

namespace qv::http {

namespace detail {

namespace {

// Request line plus header fields; beyond this the connection is answered 431 and closed.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kInputBufferBytes = kMaxHeadBytes + 16 * 1024;
// An unread request body is skipped after the reply while its bytes keep arriving with gaps
// no longer than this.
constexpr std::chrono::milliseconds kDrainGap{10'000};
// Before closing on a client that may still be sending, take in at most this much of it so
// that the reply is not lost to a connection reset.
constexpr std::size_t kLingerBytes = 1024 * 1024;
constexpr std::chrono::milliseconds kLingerTimeout{1000};
// After a handler stopped reading a body early (an upload canceled midway), its client may
// still have megabytes in flight before it sees the reply and stops: take in more of them.
constexpr std::size_t kStoppedBodyLingerBytes = 64 * 1024 * 1024;
constexpr std::size_t kScratchBytes = 64 * 1024;

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::string_view kInternalError = "Internal Server Error";

const log::Logger& logger() {
  static const log::Logger instance("Http");
  return instance;
}

std::string plainReply(int status, std::string_view text) {
  std::string reply = "HTTP/1.1 " + std::to_string(status) + " ";
  reply += reasonPhrase(status);
  reply += "\r\ncontent-type: text/plain; charset=utf-8\r\ncontent-length: ";
  reply += std::to_string(text.size());
  reply += "\r\nconnection: close\r\n\r\n";
  reply += text;
  return reply;
}

class Exchange final : public BodySource, public ReplySink {
 public:
  // `idleLimit`: the longest gap between bytes while the handler waits for its body.
  Exchange(Transport& transport, BodyDecoder& decoder, Deadline& deadline,
           std::optional<std::chrono::milliseconds> idleLimit, bool expectContinue)
      : transport_(transport),
        decoder_(decoder),
        deadline_(deadline),
        idleLimit_(idleLimit),
        expectContinue_(expectContinue) {}

  void setResponse(Response* response) { response_ = response; }

  asio::awaitable<std::size_t> readBody(std::span<unsigned char> into) override {
    if (aborted_) throw RequestBodyError("The connection was closed");
    if (stoppedEarly_) co_return 0;
    if (idleLimit_ && !decoder_.done()) deadline_.armGap(*idleLimit_);
    if (expectContinue_ && !decoder_.done() && !response_->headSent()) {
      expectContinue_ = false;
      const asio::const_buffer buffer = asio::buffer(kContinue);
      co_await transport_.write(std::span(&buffer, 1));
      if (stoppedEarly_) co_return 0;
    }
    reading_ = true;
    const BodyRead r = co_await decoder_.read(into);
    reading_ = false;
    deadline_.disarm();
    if (aborted_) throw RequestBodyError("The connection was closed");
    if (stoppedEarly_) co_return 0;
    switch (r.fault) {
      case BodyFault::none:
        co_return r.bytes;
      case BodyFault::truncated:
        throw RequestBodyError("The request body ended early");
      case BodyFault::malformed:
        throw RequestBodyError("The request body framing is invalid");
      case BodyFault::io:
        break;
    }
    if (deadline_.fired()) throw RequestBodyError("The request body stopped arriving");
    throw RequestBodyError("The request body could not be read: " + r.ec.message());
  }

  bool bodyDone() const override { return decoder_.done(); }

  void abort() override {
    aborted_ = true;
    transport_.close();
  }
  bool aborted() const { return aborted_; }

  void stopReading() override {
    if (stoppedEarly_ || decoder_.done()) return;
    stoppedEarly_ = true;
    if (reading_) transport_.cancel();
  }
  bool stoppedEarly() const { return stoppedEarly_; }

  asio::awaitable<bool> writeAll(std::span<const asio::const_buffer> buffers) override {
    if (aborted_) co_return false;
    auto [ec, n] = co_await transport_.write(buffers);
    co_return !ec;
  }

  bool mayKeepAlive() const override { return !decoder_.failed() && !aborted_ && !stoppedEarly_; }

 private:
  Transport& transport_;
  BodyDecoder& decoder_;
  Deadline& deadline_;
  std::optional<std::chrono::milliseconds> idleLimit_;
  Response* response_ = nullptr;
  bool expectContinue_;
  bool aborted_ = false;
  bool stoppedEarly_ = false;
  bool reading_ = false;
};

asio::awaitable<void> writeText(Transport& transport, const std::string& text) {
  const asio::const_buffer buffer = asio::buffer(text);
  co_await transport.write(std::span(&buffer, 1));
}

// Takes in what the client may still send, within limits, then closes.
asio::awaitable<void> lingeringClose(Transport& transport, Deadline& deadline,
                                     std::size_t maxBytes = kLingerBytes) {
  transport.closing = true;
  std::vector<char> scratch(kScratchBytes);
  std::size_t taken = 0;
  deadline.armTotal(kLingerTimeout);
  while (taken < maxBytes) {
    auto [ec, n] = co_await transport.read(asio::buffer(scratch), 1);
    if (ec || n == 0) break;
    taken += n;
  }
  deadline.disarm();
  transport.close();
}

// Reads until one request head is complete, refused, or the client is gone; `received` is
// whether any byte of this request came in.
asio::awaitable<HeadStatus> readRequestHead(RequestHeadParser& parser, Transport& transport,
                                            InputBuffer& input, Deadline& deadline,
                                            std::optional<std::chrono::milliseconds> idleLimit,
                                            bool& received) {
  HeadStatus status = HeadStatus::needMore;
  received = !input.empty();
  if (idleLimit) deadline.armTotal(*idleLimit);
  for (;;) {
    if (!input.empty()) {
      std::size_t used = 0;
      status = parser.put(input.available(), used);
      input.consume(used);
      if (status != HeadStatus::needMore) break;
      if (used > 0) continue;
    }
    if (input.full()) {
      status = HeadStatus::tooLarge;
      break;
    }
    auto [ec, n] = co_await input.fill(transport);
    if (n == 0) break;
    received = true;
  }
  deadline.disarm();
  co_return status;
}

// Ends the connection on a head that did not parse (or never came).
asio::awaitable<void> refuseRequestHead(HeadStatus status, bool received, Transport& transport,
                                        Deadline& deadline) {
  if (status == HeadStatus::needMore) {
    // The client closed (or went quiet past the idle limit) between requests.
    transport.close();
    co_return;
  }
  if (status == HeadStatus::tooLarge) {
    const std::string reply = plainReply(431, "Request header fields too large");
    co_await writeText(transport, reply);
  } else if (received) {
    const std::string reply = plainReply(400, "Bad request");
    co_await writeText(transport, reply);
  }
  co_await lingeringClose(transport, deadline);
}

// Runs the route's handler; answers what it threw, none when it returned (or the client
// left).
asio::awaitable<std::optional<std::string>> runHandler(const Router& router, Request& request,
                                                       Response& response) {
  try {
    co_await router.dispatch(request, response);
  } catch (const ClientGone&) {
  } catch (const std::exception& e) {
    co_return std::string(e.what());
  } catch (...) {
    co_return std::string("unknown error");
  }
  co_return std::nullopt;
}

// A handler that failed or sent nothing gets the generic 500 in its place; a streamed reply
// its handler left unfinished is ended when the framing allows.
asio::awaitable<void> completeReply(const Request& request, Response& response,
                                    const std::optional<std::string>& failure) {
  if (failure || !response.headSent()) {
    if (failure) {
      logger().warning("Handler of " + request.method() + " " + request.path() + " failed",
                       *failure);
    } else {
      logger().warning("Handler of " + request.method() + " " + request.path() + " sent no reply");
    }
    if (!response.headSent() && !response.clientGone()) {
      try {
        co_await response.send(500, std::string(kInternalError));
      } catch (const std::exception&) {
      }
    }
  } else if (!response.finished() && !response.clientGone()) {
    try {
      co_await response.finish();
    } catch (const std::exception&) {
    }
  }
}

// After the reply: whether the connection may serve another request. A body the handler
// left unread is taken in and dropped for as long as it keeps coming, so that a client still
// sending it gets to read the reply instead of a reset.
asio::awaitable<bool> settleExchange(Transport& transport, Deadline& deadline, BodyDecoder& decoder,
                                     const Exchange& exchange, const Response& response) {
  if (response.clientGone()) {
    transport.close();
    co_return false;
  }
  if (exchange.stoppedEarly()) {
    co_await lingeringClose(transport, deadline, kStoppedBodyLingerBytes);
    co_return false;
  }
  if (!decoder.done() && !decoder.failed()) {
    std::vector<unsigned char> scratch(kScratchBytes);
    deadline.armGap(kDrainGap);
    for (;;) {
      const BodyRead r = co_await decoder.read(scratch);
      if (r.bytes == 0) break;
    }
    deadline.disarm();
  }
  if (!decoder.done() || decoder.failed() || !response.complete() || !response.keepAlive()) {
    transport.close();
    co_return false;
  }
  co_return true;
}

}  // namespace

asio::awaitable<void> serveTransport(Transport& transport, const Router& router,
                                     ConnectionInfo info,
                                     std::optional<std::chrono::milliseconds> idleLimit) {
  InputBuffer input(kInputBufferBytes);
  Deadline deadline(co_await asio::this_coro::executor, transport);

  for (;;) {
    RequestHeadParser parser(kMaxHeadBytes);
    bool received = false;
    const HeadStatus status =
        co_await readRequestHead(parser, transport, input, deadline, idleLimit, received);
    if (status != HeadStatus::done) {
      co_await refuseRequestHead(status, received, transport, deadline);
      co_return;
    }

    ParsedRequestHead parsed = parser.take();
    BodyDecoder decoder(transport, input);
    decoder.start(parsed.framing);
    const bool headRequest = parsed.head.method == "HEAD";
    const unsigned version = parsed.head.version;
    Exchange exchange(transport, decoder, deadline, idleLimit,
                      parsed.expectContinue && version >= 11);
    Response response(&exchange, headRequest, version, parsed.framing.keepAlive);
    exchange.setResponse(&response);
    Request request(std::move(parsed.head), info, &exchange,
                    parsed.framing.chunked ? std::nullopt : parsed.framing.contentLength);

    const std::optional<std::string> failure = co_await runHandler(router, request, response);
    if (exchange.aborted()) {
      // The handler gave up on this exchange; whatever it threw on the way out is expected.
      transport.close();
      co_return;
    }
    co_await completeReply(request, response, failure);
    if (!co_await settleExchange(transport, deadline, decoder, exchange, response)) co_return;
  }
}

}  // namespace detail

namespace {

// A stream whose reads come from a fixed text and whose writes are collected.
class MemoryStream {
 public:
  using executor_type = asio::any_io_executor;

  MemoryStream(executor_type executor, std::string_view input)
      : executor_(std::move(executor)), input_(input) {}

  executor_type get_executor() { return executor_; }
  const std::string& output() const { return output_; }
  void close(boost::system::error_code&) { closed_ = true; }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const Buffers& b) {
          boost::system::error_code ec;
          std::size_t n = 0;
          if (closed_) {
            ec = asio::error::bad_descriptor;
          } else {
            n = asio::buffer_copy(b, asio::buffer(input_.substr(position_)));
            position_ += n;
            if (n == 0 && asio::buffer_size(b) > 0) ec = asio::error::eof;
          }
          auto executor = asio::get_associated_executor(handler, executor_);
          asio::post(executor, [handler = std::move(handler), ec, n]() mutable { handler(ec, n); });
        },
        token, buffers);
  }

  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const Buffers& b) {
          boost::system::error_code ec;
          std::size_t n = 0;
          if (closed_) {
            ec = asio::error::broken_pipe;
          } else {
            for (auto it = asio::buffer_sequence_begin(b); it != asio::buffer_sequence_end(b);
                 ++it) {
              const asio::const_buffer piece(*it);
              output_.append(static_cast<const char*>(piece.data()), piece.size());
              n += piece.size();
            }
          }
          auto executor = asio::get_associated_executor(handler, executor_);
          asio::post(executor, [handler = std::move(handler), ec, n]() mutable { handler(ec, n); });
        },
        token, buffers);
  }

 private:
  executor_type executor_;
  std::string_view input_;
  std::size_t position_ = 0;
  std::string output_;
  bool closed_ = false;
};

}  // namespace

std::string serveRawBytes(std::string_view input, const Router& router,
                          const ConnectionInfo& info) {
  asio::io_context io;
  MemoryStream stream(io.get_executor(), input);
  spawnDetached(io, "serve raw bytes", serveConnection(stream, router, info));
  io.run();
  return stream.output();
}

}  // namespace qv::http
