#include "platform/http/detail/socket_tls.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace qv::http::detail {

namespace {

using tcp = asio::ip::tcp;

// One receive from the socket takes up to this much, so a body arrives in receives of many
// TLS records each instead of two system calls per 16 KiB record.
constexpr std::size_t kReceiveBytes = 256 * 1024;
// Records gathered before they are sent: a large write leaves in sends of three records
// instead of one send per record. (Measured on loopback: larger batches made the two ends
// wait on each other more, and the throughput fell again.)
constexpr std::size_t kSendBytes = 64 * 1024;

// A read that still needs this much or more waits until most of it is queued (SO_RCVLOWAT)
// instead of waking for every few segments: a fast upload woke the loop about 12,000 times
// per GiB, and each wake costs a context switch on both ends.
constexpr std::size_t kLowWaterMin = 96 * 1024;
// Held back from the mark: ciphertext of one record that OpenSSL may already hold, so the
// mark never asks for more than the peer still has to send (a read asks for at most the rest
// of a body of known length; one that ends at the close asks for too little to raise it).
constexpr std::size_t kLowWaterSlack = 20 * 1024;
// A raised mark is lowered again after this long: a slow sender's bytes are read (and keep
// the connection's idle deadline away) as they come.
constexpr auto kLowWaterWait = std::chrono::milliseconds(20);

}  // namespace

struct LowWater {
  int fd = -1;
  int mark = 1;  // the socket's SO_RCVLOWAT, 1 by default

  void set(int value) {
    if (value == mark || fd < 0) return;
    // Lowering the mark wakes a wait that the queued bytes now satisfy.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &value, sizeof value) == 0) mark = value;
  }
};

namespace {

// Bytes left uninitialised: zeroing a connection's buffers would touch every page of them,
// though a small request uses a few hundred bytes.
class RawBytes {
 public:
  char* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Drops the contents.
  void reallocate(std::size_t size) {
    bytes_ = std::make_unique_for_overwrite<char[]>(size);
    size_ = size;
  }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

}  // namespace

struct SocketBuffers {
  int fd = -1;
  RawBytes in;
  std::size_t inBegin = 0;
  std::size_t inEnd = 0;
  RawBytes out;
  std::size_t outBegin = 0;
  std::size_t outEnd = 0;
  // The errno of a send that failed; every later send fails with it.
  int sendError = 0;

  std::size_t unsent() const { return outEnd - outBegin; }
};

namespace {

SocketBuffers& buffersOf(BIO* bio) {
  return *static_cast<SocketBuffers*>(BIO_get_data(bio));
}

enum class Sent { all, blocked, failed };

// Sends gathered bytes until none are left or the socket would block.
Sent sendGathered(SocketBuffers& b) {
  if (b.sendError != 0) {
    errno = b.sendError;
    return Sent::failed;
  }
  while (b.outBegin < b.outEnd) {
    // MSG_NOSIGNAL: a peer that went away must never raise SIGPIPE in the process.
    const ssize_t n = ::send(b.fd, b.out.data() + b.outBegin, b.unsent(), MSG_NOSIGNAL);
    if (n >= 0) {
      b.outBegin += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Sent::blocked;
    b.sendError = errno;
    return Sent::failed;
  }
  b.outBegin = b.outEnd = 0;
  return Sent::all;
}

int bioWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  SocketBuffers& b = buffersOf(bio);
  const auto wanted = static_cast<std::size_t>(size);
  if (b.outEnd + wanted > b.out.size()) {
    if (b.unsent() > 0) {
      const Sent sent = sendGathered(b);
      if (sent == Sent::failed) return -1;
      if (b.outBegin > 0) {
        std::memmove(b.out.data(), b.out.data() + b.outBegin, b.unsent());
        b.outEnd -= b.outBegin;
        b.outBegin = 0;
      }
    }
    if (b.outEnd == 0 && b.out.size() < std::max(wanted, kSendBytes)) {
      b.out.reallocate(std::max(wanted, kSendBytes));
    }
    if (b.outEnd + wanted > b.out.size()) {
      BIO_set_retry_write(bio);
      return -1;
    }
  }
  std::memcpy(b.out.data() + b.outEnd, data, wanted);
  b.outEnd += wanted;
  return size;
}

int bioRead(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  SocketBuffers& b = buffersOf(bio);
  const auto wanted = static_cast<std::size_t>(size);
  if (b.inBegin == b.inEnd) {
    b.inBegin = b.inEnd = 0;
    if (b.in.empty()) b.in.reallocate(kReceiveBytes);
    for (;;) {
      // A request as large as the buffer goes straight to the caller.
      const bool direct = wanted >= b.in.size();
      char* into = direct ? data : b.in.data();
      const std::size_t room = direct ? wanted : b.in.size();
      const ssize_t n = ::recv(b.fd, into, room, 0);
      if (n == 0) return 0;
      if (n > 0) {
        if (direct) return static_cast<int>(n);
        b.inEnd = static_cast<std::size_t>(n);
        break;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(bio);
      return -1;
    }
  }
  const std::size_t n = std::min(wanted, b.inEnd - b.inBegin);
  std::memcpy(data, b.in.data() + b.inBegin, n);
  b.inBegin += n;
  return static_cast<int>(n);
}

long bioControl(BIO* bio, int command, long, void*) {
  SocketBuffers& b = buffersOf(bio);
  switch (command) {
    case BIO_CTRL_FLUSH: {
      // OpenSSL flushes after each handshake flight.
      BIO_clear_retry_flags(bio);
      const Sent sent = sendGathered(b);
      if (sent == Sent::all) return 1;
      if (sent == Sent::blocked) BIO_set_retry_write(bio);
      return sent == Sent::blocked ? 0 : -1;
    }
    case BIO_CTRL_PENDING:
      return static_cast<long>(b.inEnd - b.inBegin);
    case BIO_CTRL_WPENDING:
      return static_cast<long>(b.unsent());
    default:
      return 0;
  }
}

int bioCreate(BIO* bio) {
  BIO_set_data(bio, new SocketBuffers);
  BIO_set_init(bio, 1);
  return 1;
}

int bioDestroy(BIO* bio) {
  delete static_cast<SocketBuffers*>(BIO_get_data(bio));
  BIO_set_data(bio, nullptr);
  return 1;
}

BIO_METHOD* socketBioMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "quorvane socket");
    if (m == nullptr) throw std::bad_alloc();
    BIO_meth_set_write(m, bioWrite);
    BIO_meth_set_read(m, bioRead);
    BIO_meth_set_ctrl(m, bioControl);
    BIO_meth_set_create(m, bioCreate);
    BIO_meth_set_destroy(m, bioDestroy);
    return m;
  }();
  return method;
}

// The error codes Asio's TLS stream reports for the same outcomes.
boost::system::error_code errorOf(int sslError, int systemError) {
  const unsigned long queued = ERR_get_error();
  if (sslError == SSL_ERROR_ZERO_RETURN) return asio::error::eof;
  if (sslError == SSL_ERROR_SSL && ERR_GET_REASON(queued) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
    return asio::ssl::error::stream_truncated;
  }
  if (sslError == SSL_ERROR_SYSCALL && queued == 0) {
    if (systemError != 0) {
      return boost::system::error_code(systemError, asio::error::get_system_category());
    }
    return asio::ssl::error::stream_truncated;
  }
  return boost::system::error_code(static_cast<int>(queued), asio::error::get_ssl_category());
}

bool wantsIo(int sslError) {
  return sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE;
}

}  // namespace

std::vector<unsigned char> certificateDer(X509* cert) {
  std::vector<unsigned char> der;
  const int size = i2d_X509(cert, nullptr);
  if (size > 0) {
    der.resize(static_cast<std::size_t>(size));
    unsigned char* p = der.data();
    i2d_X509(cert, &p);
  }
  return der;
}

SocketTls::SocketTls(asio::any_io_executor executor, SSL_CTX* context)
    : SocketTls(tcp::socket(std::move(executor)), context) {}

SocketTls::SocketTls(tcp::socket socket, SSL_CTX* context)
    : socket_(std::move(socket)),
      lowWater_(std::make_shared<LowWater>()),
      lowWaterTimer_(socket_.get_executor()),
      ssl_(SSL_new(context)) {
  if (ssl_ == nullptr) throw std::bad_alloc();
  SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

SocketTls::~SocketTls() {
  SSL_free(ssl_);
}

void SocketTls::attach() {
  socket_.native_non_blocking(true);
  BIO* bio = BIO_new(socketBioMethod());
  if (bio == nullptr) throw std::bad_alloc();
  buffers_ = &buffersOf(bio);
  buffers_->fd = socket_.native_handle();
  lowWater_->fd = buffers_->fd;
  SSL_set_bio(ssl_, bio, bio);
}

asio::awaitable<boost::system::error_code> SocketTls::handshake(Role role) {
  if (role == Role::client) {
    SSL_set_connect_state(ssl_);
  } else {
    SSL_set_accept_state(ssl_);
  }
  for (;;) {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_);
    const int systemError = errno;
    if (result == 1) break;
    const int error = SSL_get_error(ssl_, result);
    if (!wantsIo(error)) co_return errorOf(error, systemError);
    const auto waited = co_await waitFor(error);
    if (waited) co_return waited;
  }
  co_return co_await flush();
}

std::optional<std::vector<unsigned char>> SocketTls::peerCertificate() const {
  X509* cert = SSL_get1_peer_certificate(ssl_);
  if (cert == nullptr) return std::nullopt;
  auto der = certificateDer(cert);
  X509_free(cert);
  if (der.empty()) return std::nullopt;
  return der;
}

asio::awaitable<IoResult> SocketTls::read(asio::mutable_buffer into, std::size_t atLeast) {
  if (readFailure_) co_return IoResult{readFailure_, 0};
  auto* data = static_cast<unsigned char*>(into.data());
  std::size_t done = 0;
  while (done < into.size()) {
    ERR_clear_error();
    std::size_t n = 0;
    const int result = SSL_read_ex(ssl_, data + done, into.size() - done, &n);
    const int systemError = errno;
    if (result == 1) {
      done += n;
      stamp();
      continue;
    }
    const int error = SSL_get_error(ssl_, result);
    if (!wantsIo(error)) {
      readFailure_ = errorOf(error, systemError);
      co_return IoResult{readFailure_, done};
    }
    // A read can leave an answer to send (a key update's); it goes out as the socket allows,
    // never holding up the read.
    if (buffers_->unsent() > 0) sendGathered(*buffers_);
    if (done > 0 && done >= atLeast) break;
    if (error == SSL_ERROR_WANT_READ) setLowWater(atLeast > done ? atLeast - done : 0);
    const auto waited = co_await waitFor(error);
    lowWaterTimer_.cancel();
    if (waited) co_return IoResult{waited, done};
  }
  co_return IoResult{boost::system::error_code{}, done};
}

asio::awaitable<IoResult> SocketTls::write(std::span<const asio::const_buffer> buffers) {
  std::size_t total = 0;
  for (const auto& buffer : buffers) {
    const auto* data = static_cast<const unsigned char*>(buffer.data());
    std::size_t offset = 0;
    while (offset < buffer.size()) {
      ERR_clear_error();
      std::size_t n = 0;
      const int result = SSL_write_ex(ssl_, data + offset, buffer.size() - offset, &n);
      const int systemError = errno;
      if (result == 1) {
        offset += n;
        total += n;
        stamp();
        continue;
      }
      const int error = SSL_get_error(ssl_, result);
      if (!wantsIo(error)) co_return IoResult{errorOf(error, systemError), total};
      // A write that must first read (a renegotiation's) waits at the lowest mark.
      if (error == SSL_ERROR_WANT_READ) setLowWater(0);
      const auto waited = co_await waitFor(error);
      if (waited) co_return IoResult{waited, total};
    }
  }
  const auto flushed = co_await flush();
  co_return IoResult{flushed, total};
}

void SocketTls::close() {
  // OpenSSL must never reach a descriptor number that another socket may take next.
  if (buffers_ != nullptr) buffers_->fd = -1;
  lowWater_->fd = -1;
  lowWaterTimer_.cancel();
  boost::system::error_code ignored;
  socket_.close(ignored);
}

void SocketTls::cancel() {
  boost::system::error_code ignored;
  socket_.cancel(ignored);
}

void SocketTls::stamp() {
  if (activity != nullptr) *activity = std::chrono::steady_clock::now();
}

asio::awaitable<boost::system::error_code> SocketTls::flush() {
  for (;;) {
    const std::size_t before = buffers_->unsent();
    const Sent sent = sendGathered(*buffers_);
    if (buffers_->unsent() != before) stamp();
    if (sent == Sent::all) co_return boost::system::error_code{};
    if (sent == Sent::failed) {
      co_return boost::system::error_code(buffers_->sendError, asio::error::get_system_category());
    }
    const auto waited = co_await waitFor(SSL_ERROR_WANT_WRITE);
    if (waited) co_return waited;
  }
}

void SocketTls::setLowWater(std::size_t wanted) {
  if (wanted < kLowWaterMin) {
    lowWater_->set(1);
    return;
  }
  lowWater_->set(static_cast<int>(std::min(wanted, kReceiveBytes) - kLowWaterSlack));
  lowWaterTimer_.expires_after(kLowWaterWait);
  // The timer may end after this object: the handler holds only the mark's state.
  lowWaterTimer_.async_wait(
      [weak = std::weak_ptr<LowWater>(lowWater_)](const boost::system::error_code& ec) {
        if (ec) return;
        if (auto low = weak.lock()) low->set(1);
      });
}

asio::awaitable<boost::system::error_code> SocketTls::waitFor(int sslError) {
  const auto what =
      sslError == SSL_ERROR_WANT_READ ? tcp::socket::wait_read : tcp::socket::wait_write;
  auto [ec] = co_await socket_.async_wait(what, asio::as_tuple(asio::use_awaitable));
  co_return ec;
}

}  // namespace qv::http::detail
