/*
 * Speaks HTTP/1.1 over TLS as a client, one exchange at a time on one connection. The public
 * methods forward to Impl and turn Asio exceptions into the layer's TransportError. The calls go
 * in order: connect, then send or sendStreamed, readHead, and readBody until it gives 0; flags in
 * Impl enforce this and decide whether another request may follow. Steps given a limit arm a
 * shared deadline that closes the transport when it runs out, and Impl::fail then works out which
 * error the caller sees.
 */
#include "platform/http/client.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/http/detail/body_decoder.hpp"
#include "platform/http/detail/head_parser.hpp"
#include "platform/http/detail/socket_tls.hpp"

namespace qv::http {

namespace {

using tcp = asio::ip::tcp;
using detail::IoResult;

constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// 80 KiB: a head of the largest size still leaves 16 KiB for body bytes that arrive with it. It is
// also well above the decoder's limit for a chunk line, so that limit is met before the buffer is
// full.
constexpr std::size_t kInputBufferBytes = kMaxHeadBytes + 16 * 1024;
// Pieces pulled from a streamed request body and written at once.
constexpr std::size_t kSendPiece = 256 * 1024;

enum class Phase { connect, send, receive };

bool oneOf(const boost::system::error_code& ec,
           std::initializer_list<boost::system::error_code> codes) {
  for (const auto& code : codes) {
    if (ec == code) return true;
  }
  return false;
}

// The one place where I/O outcomes become the layer's error.
TransportError toTransportError(Phase phase, const boost::system::error_code& ec, bool timedOut,
                                bool canceled, bool certificateRejected) {
  using K = TransportErrorKind;
  // Cancellation and timeout are tested before the code itself, since both make the pending
  // operation fail with codes that would otherwise read as a reset or a network failure.
  if (canceled) return {K::canceled, "The request was canceled"};
  if (timedOut) {
    switch (phase) {
      case Phase::connect:
        return {K::connectTimeout, "Connecting timed out"};
      case Phase::send:
        return {K::sendTimeout, "Sending the request timed out"};
      case Phase::receive:
        return {K::receiveTimeout, "Waiting for the reply timed out"};
    }
  }
  // OpenSSL reports a refusal by the verify callback as an ordinary handshake failure, so the flag
  // has to be tested before the TLS categories.
  if (certificateRejected) return {K::tls, "The server certificate was rejected"};
  if (ec == asio::error::connection_refused) return {K::refused, "Connection refused"};
  // Has to precede the category test below: this code belongs to the stream category and would
  // come out as a TLS failure instead of a reset.
  if (ec == asio::ssl::error::stream_truncated) {
    return {K::reset, "The connection was closed by the server"};
  }
  if (ec.category() == asio::error::get_ssl_category() ||
      ec.category() == asio::ssl::error::get_stream_category()) {
    return {K::tls, "TLS failure: " + ec.message()};
  }
  if (oneOf(ec, {asio::error::eof, asio::error::connection_reset, asio::error::broken_pipe,
                 asio::error::connection_aborted, asio::error::not_connected,
                 asio::error::bad_descriptor})) {
    return {K::reset, "The connection was closed by the server"};
  }
  if (ec == asio::error::operation_aborted) return {K::canceled, "The request was canceled"};
  if (ec == asio::error::timed_out) {
    return {phase == Phase::connect ? K::connectTimeout : K::receiveTimeout,
            "The network timed out"};
  }
  return {K::network, "Network failure: " + ec.message()};
}

// Methods whose empty body is sent without a content-length. An empty POST still declares
// content-length: 0.
bool isEmptyBodyMethod(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "DELETE" || method == "OPTIONS";
}

// formatHead skips these when the caller supplies them and writes its own, so that the declared
// framing matches the bytes sent.
bool isFramingHeader(std::string_view name) {
  return headerNameEquals(name, "content-length") || headerNameEquals(name, "transfer-encoding");
}

}  // namespace

struct HttpsConnection::Impl {
  asio::any_io_executor executor;
  std::shared_ptr<asio::ssl::context> tls;
  std::optional<detail::SocketTls> transport;
  // Declared after transport and so destroyed before it, which matters because the Deadline
  // destructor writes to the transport.
  std::optional<detail::Deadline> deadline;
  detail::InputBuffer input{kInputBufferBytes};
  std::optional<detail::BodyDecoder> decoder;

  std::string hostHeader;
  CertificateCheck check;
  std::optional<CertificateDer> serverCertificate;
  // Unset until the leaf has been judged. OpenSSL may call back more than once for the same
  // certificate, and later calls reuse this verdict instead of running the check again.
  std::optional<bool> decision;
  bool certificateRejected = false;

  bool open = false;
  // requestSent, headDone and bodyDone become true in that order within an exchange. A request
  // that was sent without the other two being set means the exchange is still under way.
  bool requestSent = false;
  bool headRequest = false;
  bool headDone = false;
  bool bodyDone = false;
  bool keepAlive = false;

  Impl(asio::any_io_executor ex, std::shared_ptr<asio::ssl::context> context)
      : executor(std::move(ex)), tls(std::move(context)) {}

  // Where a handshake's connection is found from inside OpenSSL's verify callback.
  static int connectionIndex() {
    // A function-local static, so the slot is reserved once for the whole process and shared by
    // the connections.
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
  }

  // The leaf is judged once by the caller's check; the chain above it is not looked at.
  static int verifyCertificate(int, X509_STORE_CTX* store) {
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self =
        ssl == nullptr ? nullptr : static_cast<Impl*>(SSL_get_ex_data(ssl, connectionIndex()));
    // Without the connection there is no check to ask, so the handshake is refused.
    if (self == nullptr) return 0;
    // Lets OpenSSL carry on to the leaf at depth 0, where the decision is made.
    if (X509_STORE_CTX_get_error_depth(store) > 0) return 1;
    if (self->decision) return *self->decision ? 1 : 0;
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    if (cert == nullptr) return 0;
    self->serverCertificate = detail::certificateDer(cert);
    // Stands when the caller passed no check. The certificate is stored either way, so it can be
    // looked at afterwards.
    bool accepted = true;
    if (self->check) {
      // An exception must not unwind through OpenSSL's C frames; it counts as a refusal.
      try {
        accepted = self->check(*self->serverCertificate);
      } catch (...) {
        accepted = false;
      }
    }
    self->decision = accepted;
    self->certificateRejected = !accepted;
    // Clears the chain error OpenSSL has recorded, such as an unknown issuer, so that the verify
    // result agrees with the verdict.
    if (accepted) X509_STORE_CTX_set_error(store, X509_V_OK);
    return accepted ? 1 : 0;
  }

  asio::awaitable<void> connect(std::string host, std::uint16_t port, Limit connectLimit,
                                CertificateCheck check);
  asio::awaitable<void> send(ClientRequest request, std::span<const unsigned char> body,
                             Limit sendLimit);
  asio::awaitable<void> sendStreamed(ClientRequest request,
                                     std::optional<std::uint64_t> contentLength,
                                     BodyProducer producer, Limit sendLimit, SendProgress progress);
  asio::awaitable<ClientResponseHead> readHead(Limit receiveLimit);
  asio::awaitable<std::size_t> readBody(std::span<unsigned char> into, Limit receiveLimit);

  // After a cancellation Asio raises operation_aborted at the next co_await; it becomes the
  // layer's error here, and the connection is closed.
  [[noreturn]] void failFromException(const boost::system::system_error& e, Phase phase) {
    // An abort counts as a cancellation unless the deadline has fired, in which case it is
    // reported as a timeout.
    fail(phase, e.code(),
         e.code() == asio::error::operation_aborted && !(deadline && deadline->fired()));
  }

  // Keeps the transport object, because the deadline and the decoder still refer to it. Calling
  // this again does no harm.
  void close() {
    if (transport) transport->close();
    open = false;
  }

  // Closes and raises the error of a failed step.
  [[noreturn]] void fail(Phase phase, const boost::system::error_code& ec, bool canceled) {
    const bool timedOut = deadline && deadline->fired();
    if (deadline) deadline->disarm();
    close();
    throw toTransportError(phase, ec, timedOut, canceled, certificateRejected);
  }

  void requireOpen() const {
    if (!open) throw TransportError(TransportErrorKind::reset, "The connection is not open");
  }

  // With no length and chunked false, no framing header is written at all, which tells the server
  // that no body follows.
  std::string formatHead(const ClientRequest& request, std::optional<std::uint64_t> length,
                         bool chunked) const {
    std::string head;
    head.reserve(256 + request.target.size());
    head += request.method;
    head += ' ';
    head += request.target;
    head += " HTTP/1.1\r\n";
    if (!findHeader(request.headers, "host")) {
      head += "host: ";
      head += hostHeader;
      head += "\r\n";
    }
    for (const auto& [name, value] : request.headers) {
      if (isFramingHeader(name)) continue;
      head += name;
      head += ": ";
      head += value;
      head += "\r\n";
    }
    if (chunked) {
      head += "transfer-encoding: chunked\r\n";
    } else if (length) {
      head += "content-length: ";
      head += std::to_string(*length);
      head += "\r\n";
    }
    head += "\r\n";
    return head;
  }

  void beginExchange(const ClientRequest& request) {
    requireOpen();
    // An unfinished exchange is a mistake by the caller, hence logic_error. A connection the
    // server will not keep is a normal outcome and raises a TransportError instead. The first
    // request after connect passes both tests, since requestSent is still false.
    if (requestSent && !(headDone && bodyDone)) {
      throw std::logic_error("The previous exchange on this connection has not ended");
    }
    if (requestSent && !keepAlive) {
      throw TransportError(TransportErrorKind::reset, "The server closed this connection");
    }
    // Cleared before anything is written and set again only after the whole request is out, so
    // readHead refuses to wait for a reply to a request that failed halfway.
    requestSent = false;
    headDone = false;
    bodyDone = false;
    keepAlive = false;
    headRequest = request.method == "HEAD";
  }

  asio::awaitable<void> writeAll(std::span<const asio::const_buffer> buffers) {
    auto [ec, n] = co_await transport->write(buffers);
    if (ec) fail(Phase::send, ec, false);
  }
};

HttpsConnection::HttpsConnection(asio::any_io_executor executor,
                                 std::shared_ptr<asio::ssl::context> tls)
    : impl_(std::make_unique<Impl>(std::move(executor), std::move(tls))) {}

HttpsConnection::~HttpsConnection() {
  if (impl_) impl_->close();
}

asio::awaitable<void> HttpsConnection::Impl::connect(std::string host, std::uint16_t port,
                                                     Limit connectLimit, CertificateCheck check) {
  Impl& s = *this;
  s.close();
  // Deadline and decoder go before the transport they refer to; resetting the transport first
  // would leave the Deadline destructor writing to a dead object.
  s.deadline.reset();
  s.decoder.reset();
  s.transport.reset();
  s.transport.emplace(s.executor, s.tls->native_handle());
  s.deadline.emplace(s.executor, *s.transport);
  // Bytes left over from the previous connection must not be parsed as a reply on the new one.
  s.input = detail::InputBuffer(kInputBufferBytes);
  s.check = std::move(check);
  s.serverCertificate.reset();
  s.decision.reset();
  s.certificateRejected = false;
  s.requestSent = false;
  // An IPv6 address needs brackets to set its colons apart from the port: "::1" with port 8443
  // gives "[::1]:8443". The port is written even when it is the default one.
  s.hostHeader =
      (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
  s.open = true;
  // A single limit covers name lookup, TCP connect and TLS handshake together.
  if (connectLimit) s.deadline->armTotal(*connectLimit);

  tcp::socket& socket = s.transport->socket();
  boost::system::error_code parseError;
  const auto address = asio::ip::make_address(host, parseError);
  boost::system::error_code ec;
  if (!parseError) {
    const tcp::endpoint endpoint(address, port);
    std::tie(ec) = co_await socket.async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
  } else {
    tcp::resolver resolver(s.executor);
    auto [resolveError, results] = co_await resolver.async_resolve(
        host, std::to_string(port), asio::as_tuple(asio::use_awaitable));
    ec = resolveError;
    // The deadline closes the transport but does not stop the lookup. Without this test,
    // async_connect would open the closed socket again and go on past the limit; fail reports
    // connectTimeout because the deadline has fired.
    if (!ec && s.deadline->fired()) ec = asio::error::operation_aborted;
    if (!ec) {
      tcp::endpoint endpoint;
      // Tries the resolved addresses in turn until one accepts.
      std::tie(ec, endpoint) =
          co_await asio::async_connect(socket, results, asio::as_tuple(asio::use_awaitable));
    }
  }
  if (ec) s.fail(Phase::connect, ec, false);

  boost::system::error_code ignored;
  // Small writes such as a short last piece go out at once instead of waiting for an
  // acknowledgement. This is only tuning, so a failure is ignored.
  socket.set_option(tcp::no_delay(true), ignored);
  s.transport->attach();
  // No authority is trusted: the leaf certificate is judged by the caller's check alone.
  SSL* ssl = s.transport->ssl();
  // Must be in place before the handshake, which is when the callback runs. The pointer stays
  // valid because Impl lives on the heap behind impl_.
  SSL_set_ex_data(ssl, connectionIndex(), &s);
  SSL_set_verify(ssl, SSL_VERIFY_PEER, &Impl::verifyCertificate);
  const auto handshakeError = co_await s.transport->handshake(detail::SocketTls::Role::client);
  if (handshakeError) s.fail(Phase::connect, handshakeError, false);
  s.deadline->disarm();
}

asio::awaitable<void> HttpsConnection::Impl::send(ClientRequest request,
                                                  std::span<const unsigned char> body,
                                                  Limit sendLimit) {
  Impl& s = *this;
  s.beginExchange(request);
  const bool noLength = body.empty() && isEmptyBodyMethod(request.method);
  const std::string head = s.formatHead(
      request, noLength ? std::nullopt : std::optional<std::uint64_t>(body.size()), false);
  // Head and body go out in one write, so a small request need not be split in two. An empty body
  // is left out of the count.
  const asio::const_buffer buffers[2] = {asio::buffer(head),
                                         asio::buffer(body.data(), body.size())};
  if (sendLimit) s.deadline->armTotal(*sendLimit);
  const std::size_t count = body.empty() ? 1 : 2;
  co_await s.writeAll(std::span(buffers, count));
  s.deadline->disarm();
  s.requestSent = true;
}

asio::awaitable<void> HttpsConnection::Impl::sendStreamed(
    ClientRequest request, std::optional<std::uint64_t> contentLength, BodyProducer producer,
    Limit sendLimit, SendProgress progress) {
  Impl& s = *this;
  s.beginExchange(request);
  // A body of unknown length is sent chunked.
  const std::string head = s.formatHead(request, contentLength, !contentLength);
  if (sendLimit) s.deadline->armTotal(*sendLimit);
  // No larger than the body: a small file's upload would otherwise clear a whole piece.
  const std::size_t pieceBytes =
      contentLength
          ? static_cast<std::size_t>(std::clamp<std::uint64_t>(*contentLength, 1, kSendPiece))
          : kSendPiece;
  // The lower bound of 1 keeps the vector non-empty for a declared length of 0; want is then 0 and
  // the producer is never asked.
  std::vector<unsigned char> piece(pieceBytes);
  {
    const asio::const_buffer buffer = asio::buffer(head);
    co_await s.writeAll(std::span(&buffer, 1));
  }
  std::uint64_t sent = 0;
  for (;;) {
    // For a declared length of 600000 and a producer that fills each span, want is 262144, 262144,
    // 75712 and then 0, which ends the loop.
    std::size_t want = piece.size();
    if (contentLength)
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *contentLength - sent));
    std::size_t n = 0;
    if (want > 0) {
      try {
        n = co_await producer(std::span(piece.data(), want));
      } catch (...) {
        // The head is already on the wire, so the connection cannot carry another request and is
        // closed before the producer's exception goes on.
        s.deadline->disarm();
        s.close();
        throw;
      }
      // The limit may run out while the producer works, with no I/O pending to fail. Without this
      // test a producer that then reports its end could have its timeout mistaken for a short
      // body.
      if (s.deadline->fired()) s.fail(Phase::send, asio::error::timed_out, false);
    }
    // A producer claiming more than it was offered must not make the write run past the piece.
    if (n > want) n = want;
    if (n == 0) {
      // The server would go on waiting for the missing bytes and take a following request for
      // them, so the connection is closed.
      if (contentLength && sent != *contentLength) {
        s.deadline->disarm();
        s.close();
        throw TransportError(TransportErrorKind::protocol,
                             "The request body was shorter than its declared length");
      }
      break;
    }
    if (contentLength) {
      const asio::const_buffer buffer = asio::buffer(piece.data(), n);
      co_await s.writeAll(std::span(&buffer, 1));
    } else {
      // 262144 bytes give "40000" and a line break. Sixteen hex digits, the break and the
      // terminator need 19 characters, so 24 are enough.
      char size[24];
      const int len = std::snprintf(size, sizeof size, "%zx\r\n", n);
      const asio::const_buffer buffers[3] = {asio::buffer(size, static_cast<std::size_t>(len)),
                                             asio::buffer(piece.data(), n),
                                             asio::buffer("\r\n", 2)};
      co_await s.writeAll(buffers);
    }
    sent += n;
    // Counts body bytes already written, without head or chunk framing.
    if (progress) progress(sent, contentLength);
  }
  // Size 0 marks the end of a chunked body, and the empty line after it closes the trailer. That
  // is also why the loop never writes an empty piece as a chunk.
  if (!contentLength) {
    const asio::const_buffer buffer = asio::buffer("0\r\n\r\n", 5);
    co_await s.writeAll(std::span(&buffer, 1));
  }
  s.deadline->disarm();
  s.requestSent = true;
}

asio::awaitable<ClientResponseHead> HttpsConnection::Impl::readHead(Limit receiveLimit) {
  Impl& s = *this;
  s.requireOpen();
  if (!s.requestSent || s.headDone) throw std::logic_error("No reply head is awaited");
  // Armed once outside the loop, so interim replies do not extend the limit.
  if (receiveLimit) s.deadline->armTotal(*receiveLimit);
  for (;;) {
    // Each head gets a fresh parser, because an interim reply is followed by another complete
    // head.
    detail::ResponseHeadParser parser(kMaxHeadBytes, s.headRequest);
    detail::HeadStatus status = detail::HeadStatus::needMore;
    boost::system::error_code readError;
    for (;;) {
      if (!s.input.empty()) {
        std::size_t used = 0;
        status = parser.put(s.input.available(), used);
        // Only what the parser used is removed; body bytes behind the head stay in the input for
        // the decoder.
        s.input.consume(used);
        if (status != detail::HeadStatus::needMore) break;
        // The parser made progress, so it is offered the rest before the network is asked. If it
        // used nothing, it needs more bytes behind those it has seen.
        if (used > 0) continue;
      }
      // Nothing was used and there is no room to read more, so waiting could not help.
      if (s.input.full()) {
        status = detail::HeadStatus::tooLarge;
        break;
      }
      auto [ec, n] = co_await s.input.fill(*s.transport);
      if (n == 0) {
        readError = ec ? ec : asio::error::eof;
        break;
      }
    }
    // needMore survives the loop only when a read brought nothing, so readError is set here.
    if (status == detail::HeadStatus::needMore) s.fail(Phase::receive, readError, false);
    if (status != detail::HeadStatus::done) {
      s.deadline->disarm();
      s.close();
      throw TransportError(TransportErrorKind::protocol, "Invalid reply head: " + parser.error());
    }
    detail::ParsedResponseHead parsed = parser.take();
    // Interim replies such as 100 are skipped. 101 is the final answer to a protocol switch and
    // goes to the caller.
    if (parsed.status >= 100 && parsed.status < 200 && parsed.status != 101) continue;
    s.deadline->disarm();
    s.decoder.emplace(*s.transport, s.input);
    s.decoder->start(parsed.framing);
    s.keepAlive = parsed.framing.keepAlive;
    s.headDone = true;
    // A reply without a body is complete right here, so the connection can be reused without a
    // call to readBody.
    s.bodyDone = s.decoder->done();
    ClientResponseHead head;
    head.status = parsed.status;
    head.reason = std::move(parsed.reason);
    head.headers = std::move(parsed.headers);
    // Kept apart from the framing: a reply to HEAD may declare a length although no body follows.
    head.contentLength = parsed.declaredLength;
    head.chunked = parsed.framing.chunked;
    co_return head;
  }
}

asio::awaitable<std::size_t> HttpsConnection::Impl::readBody(std::span<unsigned char> into,
                                                             Limit receiveLimit) {
  Impl& s = *this;
  if (!s.headDone) throw std::logic_error("readBody before readHead");
  // Tested before requireOpen, so a finished body keeps giving 0 even after the connection has
  // closed.
  if (s.bodyDone) co_return 0;
  s.requireOpen();
  // The limit applies to a stretch without progress, not to the whole body, so a long download may
  // take longer in total.
  if (receiveLimit) s.deadline->armGap(*receiveLimit);
  const detail::BodyRead r = co_await s.decoder->read(into);
  s.deadline->disarm();
  switch (r.fault) {
    case detail::BodyFault::none:
      // Only a read of 0 bytes into a non-empty span marks the end. A caller that stops after the
      // last data byte leaves bodyDone unset, and the connection cannot be reused.
      if (r.bytes == 0 && !into.empty()) s.bodyDone = true;
      co_return r.bytes;
    case detail::BodyFault::malformed:
      s.close();
      throw TransportError(TransportErrorKind::protocol, "Invalid reply body framing");
    case detail::BodyFault::truncated:
    case detail::BodyFault::io:
      break;
  }
  // The deadline's own close can also look like a truncated body. If it fired, the fault goes to
  // fail below and becomes receiveTimeout.
  if (r.fault == detail::BodyFault::truncated && !s.deadline->fired()) {
    s.close();
    throw TransportError(TransportErrorKind::reset, "The connection closed before the reply ended");
  }
  s.fail(Phase::receive, r.ec, false);
}

asio::awaitable<std::string> HttpsConnection::readBodyAll(std::size_t maxBytes,
                                                          Limit receiveLimit) {
  // Pieces that grow with the body: most replies are a few hundred bytes, and a fresh 64 KiB
  // piece per reply was zeroed, then moved to a mapping of its own and unmapped (a shootdown
  // of every thread's TLB) once the end was read.
  constexpr std::size_t kFirstPiece = 4 * 1024;
  constexpr std::size_t kLargestPiece = 64 * 1024;
  std::string out;
  for (;;) {
    const std::size_t before = out.size();
    // When the pieces are filled, they are 4, 4, 8, 16, 32 and then 64 KiB, so each one doubles
    // the text until the cap is reached.
    const std::size_t piece = std::clamp(before, kFirstPiece, kLargestPiece);
    out.resize(before + piece);
    const std::size_t n = co_await readBody(
        std::span(reinterpret_cast<unsigned char*>(out.data()) + before, piece), receiveLimit);
    out.resize(before + n);
    if (n == 0) co_return out;
    // Tested after the read, so out may briefly exceed maxBytes by up to one piece; exactly
    // maxBytes is accepted. The rest of the body is unread, so the connection is closed.
    if (out.size() > maxBytes) {
      close();
      throw TransportError(TransportErrorKind::protocol, "The reply body is too large");
    }
  }
}

asio::awaitable<void> HttpsConnection::connect(std::string host, std::uint16_t port,
                                               Limit connectLimit, CertificateCheck check) {
  try {
    co_await impl_->connect(std::move(host), port, connectLimit, std::move(check));
  } catch (const boost::system::system_error& e) {
    impl_->failFromException(e, Phase::connect);
  }
}

// The body is not copied: its bytes must stay valid until the send has completed.
asio::awaitable<void> HttpsConnection::send(ClientRequest request,
                                            std::span<const unsigned char> body, Limit sendLimit) {
  try {
    co_await impl_->send(std::move(request), body, sendLimit);
  } catch (const boost::system::system_error& e) {
    impl_->failFromException(e, Phase::send);
  }
}

asio::awaitable<void> HttpsConnection::sendStreamed(ClientRequest request,
                                                    std::optional<std::uint64_t> contentLength,
                                                    BodyProducer producer, Limit sendLimit,
                                                    SendProgress progress) {
  try {
    co_await impl_->sendStreamed(std::move(request), contentLength, std::move(producer), sendLimit,
                                 std::move(progress));
  } catch (const boost::system::system_error& e) {
    impl_->failFromException(e, Phase::send);
  }
}

asio::awaitable<ClientResponseHead> HttpsConnection::readHead(Limit receiveLimit) {
  try {
    co_return co_await impl_->readHead(receiveLimit);
  } catch (const boost::system::system_error& e) {
    impl_->failFromException(e, Phase::receive);
  }
}

asio::awaitable<std::size_t> HttpsConnection::readBody(std::span<unsigned char> into,
                                                       Limit receiveLimit) {
  try {
    co_return co_await impl_->readBody(into, receiveLimit);
  } catch (const boost::system::system_error& e) {
    impl_->failFromException(e, Phase::receive);
  }
}

// Reflects only what this side has seen. The server may have closed an idle connection since,
// which shows up at the next request.
bool HttpsConnection::canReuse() const {
  const Impl& s = *impl_;
  return s.open && s.requestSent && s.headDone && s.bodyDone && s.keepAlive;
}

bool HttpsConnection::isOpen() const {
  return impl_->open;
}

// Filled during the handshake, also when the certificate is refused. The reference points into the
// connection, and the next connect clears the value.
const std::optional<CertificateDer>& HttpsConnection::serverCertificate() const {
  return impl_->serverCertificate;
}

void HttpsConnection::close() {
  impl_->close();
}

}  // namespace qv::http
