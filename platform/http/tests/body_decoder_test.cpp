// Body framings decoded from a stream that hands out bytes in pieces of any size.
#include "platform/http/detail/body_decoder.hpp"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <cstring>

#include "platform/http/testing/test_tls.hpp"

namespace qv::http::detail {
namespace {

// Hands out `piece` bytes per read (more only when the reader insists on a minimum).
class PieceTransport final : public Transport {
 public:
  // The input is owned here because the decoder reads over several suspensions. A `piece` of at
  // least 1 keeps each read moving while input is left.
  PieceTransport(std::string input, std::size_t piece) : input_(std::move(input)), piece_(piece) {}

  // The count is the larger of `atLeast` and `piece`, capped by the room and by what is left. With
  // piece 1, `atLeast` 5 and 20 bytes left, a roomy read gets 5.
  asio::awaitable<IoResult> read(asio::mutable_buffer into, std::size_t atLeast) override {
    const std::size_t left = input_.size() - position_;
    const std::size_t n = std::min({left, into.size(), std::max(atLeast, piece_)});
    std::memcpy(into.data(), input_.data() + position_, n);
    position_ += n;
    // End of input can come together with bytes: 2 left and 5 asked for gives eof with n = 2. A
    // read into an empty buffer that asks for nothing is not an end.
    const bool shortRead = n < atLeast || (n == 0 && into.size() > 0);
    co_return IoResult{shortRead ? asio::error::eof : boost::system::error_code(), n};
  }
  // Decoding needs no writes, so one that happens shows up as an error.
  asio::awaitable<IoResult> write(std::span<const asio::const_buffer>) override {
    co_return IoResult{asio::error::broken_pipe, 0};
  }
  void close() override {}

 private:
  std::string input_;
  std::size_t position_ = 0;
  std::size_t piece_;
};

struct Decoded {
  std::string body;
  BodyFault fault = BodyFault::none;
  std::string rest;  // bytes left in the input buffer after the body
};

// The input comes by value and moves into a transport in the coroutine's own frame, so the
// caller's string need not outlive the call.
asio::awaitable<Decoded> decode(std::string input, BodyFraming framing, std::size_t piece,
                                std::size_t span) {
  PieceTransport transport(std::move(input), piece);
  InputBuffer buffer(1024);
  BodyDecoder decoder(transport, buffer);
  decoder.start(framing);
  Decoded out;
  std::vector<unsigned char> into(span);
  for (;;) {
    const BodyRead r = co_await decoder.read(into);
    // Bytes are kept before the fault is looked at, since one read may carry both. "5\r\nab" must
    // give "ab" as well as truncated.
    out.body.append(reinterpret_cast<const char*>(into.data()), r.bytes);
    if (r.fault != BodyFault::none) {
      out.fault = r.fault;
      break;
    }
    // No bytes and no fault means the body is complete. This needs a `span` above 0, or an empty
    // read would look like the end.
    if (r.bytes == 0) break;
  }
  out.rest.assign(buffer.available().data(), buffer.available().size());
  co_return out;
}

TEST(BodyDecoder, DecodesEveryFramingWhateverThePieceSizes) {
  // The first three members select the framing: a known length, chunked, or until close.
  const BodyFraming chunked{std::nullopt, true, false, true};
  const BodyFraming untilClose{std::nullopt, false, true, false};
  auto length = [](std::uint64_t n) { return BodyFraming{n, false, false, true}; };
  struct Case {
    std::string name;
    std::string input;
    BodyFraming framing;
    std::string body;
    BodyFault fault;
  };
  // The overflow row has a size too large for 64 bits, which must be refused rather than wrapped
  // to a small number. The faulty rows also name the bytes that come out before the fault.
  const std::vector<Case> cases = {
      {"chunks", "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", chunked, "abcde", BodyFault::none},
      {"extensions and trailers", "4;a=b\r\nwiki\r\n5\r\npedia\r\n0\r\nx: y\r\nz: w\r\n\r\n",
       chunked, "wikipedia", BodyFault::none},
      {"upper-case size", "A\r\n0123456789\r\n0\r\n\r\n", chunked, "0123456789", BodyFault::none},
      {"no CRLF after data", "3\r\nabcX\r\n0\r\n\r\n", chunked, "abc", BodyFault::malformed},
      {"size not hex", "g\r\nabc\r\n", chunked, "", BodyFault::malformed},
      {"empty size line", "\r\n", chunked, "", BodyFault::malformed},
      {"size overflows", "100000000000000000\r\n", chunked, "", BodyFault::malformed},
      {"cut mid chunk", "5\r\nab", chunked, "ab", BodyFault::truncated},
      {"cut before last chunk", "2\r\nab\r\n", chunked, "ab", BodyFault::truncated},
      {"until close", "hello", untilClose, "hello", BodyFault::none},
      {"length", "hello", length(5), "hello", BodyFault::none},
      {"length cut short", "short", length(10), "short", BodyFault::truncated},
      {"empty length", "", length(0), "", BodyFault::none},
  };
  asio::io_context io;
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      // Span 1 splits every chunk over several reads, while 65536 has room for each whole body.
      // Crossed with the piece sizes, each case is decoded nine times.
      for (const std::size_t span : {std::size_t{1}, std::size_t{3}, std::size_t{65536}}) {
        const Decoded d = testing::runTask(io, decode(c.input, c.framing, piece, span));
        EXPECT_EQ(d.body, c.body) << c.name << " piece " << piece << " span " << span;
        EXPECT_EQ(d.fault, c.fault) << c.name << " piece " << piece << " span " << span;
      }
    }
  }
}

// A piece of 4096 lets one read reach the whole input, and the span of 64 has room for it too. In
// the second case only the length of 5 keeps "GET /" out of the body.
TEST(BodyDecoder, LeavesTheNextRequestInTheBuffer) {
  asio::io_context io;
  const BodyFraming chunked{std::nullopt, true, false, true};
  // Chunk framing is read through the buffer, so what follows the body stays there.
  Decoded d = testing::runTask(io, decode("1\r\na\r\n0\r\n\r\nGET /", chunked, 4096, 64));
  EXPECT_EQ(d.body, "a");
  EXPECT_EQ(d.rest, "GET /");
  // A length body never reads past its end.
  d = testing::runTask(io, decode("helloGET /", BodyFraming{5, false, false, true}, 4096, 64));
  EXPECT_EQ(d.body, "hello");
}

}  // namespace
}  // namespace qv::http::detail
