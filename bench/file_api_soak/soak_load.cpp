// The load of the soak bench: one blocking TLS client per thread, each bound to its own
// loopback address (127.0.0.2 up, so each meets the host's per-address limits on its own),
// asking over and over, on kept-alive connections of one round of the targets each, until the
// time is up. Every reply must be 200 with the expected body (its SHA-256) or 429.
// Usage: soak_load <port> <seconds> <clients> <cert.pem> <key.pem> (<target> <sha256>)...
// Prints "replies ok limited bad seconds" on one line; the first few bad replies go to stderr.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Bytes asked of each read; a reply head larger than kMaxHeadBytes is a bad reply.
constexpr std::size_t kReadBytes = 64 * 1024;
// Checked before each further read, so the buffer can pass this limit by up to one read before the
// reply is given up. line() applies the same limit to chunk-size lines and trailers.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr int kFirstAddressByte = 2;
constexpr int kBadRepliesShown = 5;

// One path to ask for and the digest its body must have. The digest is compared as text with what
// hex() builds, so it has to be given in lower case.
struct Target {
  std::string path;
  std::string sha256;
};

// Shared by the client threads. The counters are atomic and need no lock; reportLock only keeps
// the lines on stderr from mixing. main reads the totals after it has joined the threads.
struct Tally {
  std::atomic<std::uint64_t> ok{0};
  std::atomic<std::uint64_t> limited{0};
  std::atomic<std::uint64_t> bad{0};
  std::mutex reportLock;
};

// Two lower-case digits per byte, high half first: 0xAF gives 'a' (10) and then 'f' (15).
std::string hex(const unsigned char* bytes, unsigned size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

// Changes ASCII letters only. Header names have no fixed case, so get() lowers the whole head once
// and then searches it with lower-case text.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// One kept-alive TLS connection from a given source address.
class Connection {
 public:
  // Each failing step returns early and leaves open_ false, so a caller has to ask open() before
  // the first get(): ssl_ may still be null.
  Connection(SSL_CTX* ctx, const std::string& source, int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    sockaddr_in local{};
    // The port stays 0, so the kernel picks a free one; only the source address is fixed by the
    // bind, which has to come before the connect.
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    // Without TCP_NODELAY a small request could be held back while earlier data waits for its
    // acknowledgement, and the bench would measure that wait.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
      return;
    }
    ssl_ = SSL_new(ctx);
    // SSL_set_fd leaves the descriptor with this class: SSL_free does not close it, so the
    // destructor does, after the TLS state that uses it is gone.
    SSL_set_fd(ssl_, fd_);
    open_ = SSL_connect(ssl_) == 1;
  }
  ~Connection() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would free the same SSL object and close the same descriptor a second time.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool open() const { return open_; }

  // The status and the body's SHA-256 of one GET, or none when the connection failed.
  std::optional<std::pair<int, std::string>> get(const std::string& path) {
    // HTTP/1.1 without a "connection" header keeps the connection open, so the next get() can use
    // it again.
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nhost: 127.0.0.1\r\naccept: */*\r\n\r\n";
    if (SSL_write(ssl_, request.data(), static_cast<int>(request.size())) <= 0) return fail();
    std::size_t headEnd = 0;
    // Looks in the buffer before reading, since bytes that came with an earlier reply may still be
    // there.
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (buffer_.size() > kMaxHeadBytes || !fill()) return fail();
    }
    // The +2 keeps the line end of the last header. The erase below drops all four bytes of the
    // separator, so the buffer then starts at the body's first byte.
    const std::string head = lower(buffer_.substr(0, headEnd + 2));
    buffer_.erase(0, headEnd + 4);
    int status = 0;
    // The format is in lower case because the head is. "http/1.1 200 ok" gives 200: %*d skips the
    // minor version. A head that does not match leaves status 0, which runClient counts as bad.
    std::sscanf(head.c_str(), "http/1.%*d %d", &status);
    const bool chunked = head.find("transfer-encoding: chunked") != std::string::npos;
    // Only stops further requests: the body of this reply is still read and judged below.
    if (head.find("connection: close") != std::string::npos) open_ = false;
    std::optional<std::size_t> length;
    if (const auto at = head.find("content-length:"); at != std::string::npos) {
      // "content-length:" is 15 characters long, and stoull skips the space after it.
      length = std::stoull(head.substr(at + 15));
    }
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    EVP_DigestInit_ex(digest, EVP_sha256(), nullptr);
    // A reply with neither chunks nor a length counts as failed, as its end can't be told on a
    // kept-alive connection. A length of 0 is valid and gives the digest of an empty body.
    bool whole = chunked ? readChunked(digest) : (length && readExactly(*length, digest));
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_DigestFinal_ex(digest, sum, &size);
    EVP_MD_CTX_free(digest);
    // After a partial body the position in the stream is unknown, so the connection can't carry
    // another request.
    if (!whole) return fail();
    return std::make_pair(status, hex(sum, size));
  }

 private:
  // Closes the connection to further requests and gives the empty result in one step; the socket
  // itself stays until the destructor.
  std::nullopt_t fail() {
    open_ = false;
    return std::nullopt;
  }

  // Adds whatever one SSL_read yields, often less than asked for. An orderly close and an error
  // both return false.
  bool fill() {
    char piece[kReadBytes];
    const int n = SSL_read(ssl_, piece, sizeof piece);
    if (n <= 0) return false;
    buffer_.append(piece, static_cast<std::size_t>(n));
    return true;
  }

  // Hashes the body as it arrives and takes no more than asked: with length 100 and 130 bytes
  // buffered it hashes 100 and leaves 30 for whatever follows.
  bool readExactly(std::size_t length, EVP_MD_CTX* digest) {
    while (length > 0) {
      if (buffer_.empty() && !fill()) return false;
      const std::size_t take = std::min(length, buffer_.size());
      EVP_DigestUpdate(digest, buffer_.data(), take);
      buffer_.erase(0, take);
      length -= take;
    }
    return true;
  }

  // Returns the text without its line end and removes both from the buffer. An empty string is an
  // empty line; no value means that the connection failed or the line grew too long.
  std::optional<std::string> line() {
    std::size_t end = 0;
    while ((end = buffer_.find("\r\n")) == std::string::npos) {
      if (buffer_.size() > kMaxHeadBytes || !fill()) return std::nullopt;
    }
    std::string text = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return text;
  }

  bool readChunked(EVP_MD_CTX* digest) {
    for (;;) {
      const auto size = line();
      if (!size) return false;
      // Sizes are hexadecimal: "1a" means 26 bytes. Parsing stops at the first other character, so
      // an extension after ';' is ignored.
      const std::size_t bytes = std::stoull(*size, nullptr, 16);
      if (bytes == 0) break;
      if (!readExactly(bytes, digest)) return false;
      // Takes the line end that follows the chunk's data; left in place, it would be read as the
      // next chunk's size.
      if (!line()) return false;
    }
    for (;;) {  // trailers up to the empty line
      const auto trailer = line();
      if (!trailer) return false;
      if (trailer->empty()) return true;
    }
  }

  int fd_ = -1;
  SSL* ssl_ = nullptr;
  bool open_ = false;
  std::string buffer_;
};

// Each pass opens a new connection and asks for the targets in order. The time is checked between
// passes, so the last one runs on past the end until its targets are done.
void runClient(SSL_CTX* ctx, const std::string& source, int port,
               const std::vector<Target>& targets, std::chrono::steady_clock::time_point end,
               Tally& tally) {
  while (std::chrono::steady_clock::now() < end) {
    Connection connection(ctx, source, port);
    if (!connection.open()) {
      ++tally.bad;
      // Keeps a client whose connections are refused from spinning and flooding the bad count.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    for (const auto& target : targets) {
      // After a failure or a "connection: close", the rest of the round is dropped and the next
      // connection starts again at the first target.
      if (!connection.open()) break;
      const auto reply = connection.get(target.path);
      if (reply && reply->first == 200 && reply->second == target.sha256) {
        ++tally.ok;
      } else if (reply && reply->first == 429) {
        ++tally.limited;
      } else {
        // The increment returns the new value, so the limit holds across all the threads together:
        // the first five bad replies are shown and later ones only counted.
        if (++tally.bad <= kBadRepliesShown) {
          std::lock_guard lock(tally.reportLock);
          std::cerr << "unexpected reply to " << target.path << " from " << source << ": "
                    << (reply ? "status " + std::to_string(reply->first) : "no reply") << "\n";
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The program name and five fixed arguments make 6, and at least one pair makes 8. Ten arguments
  // are two pairs; nine leave a target without its digest and are refused.
  if (argc < 8 || (argc - 6) % 2 != 0) {
    std::cerr << "usage: soak_load <port> <seconds> <clients> <cert.pem> <key.pem> "
                 "(<target> <sha256>)...\n";
    return 2;
  }
  const int port = std::stoi(argv[1]);
  const auto seconds = std::chrono::seconds(std::stoi(argv[2]));
  const int clients = std::stoi(argv[3]);
  std::vector<Target> targets;
  for (int i = 6; i + 1 < argc; i += 2) targets.push_back({argv[i], argv[i + 1]});

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  // In TLS 1.3 the client's handshake can finish before the server has judged its certificate, so
  // a refusal may show up only as a failed get().
  SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  if (SSL_CTX_use_certificate_file(ctx, argv[4], SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, argv[5], SSL_FILETYPE_PEM) != 1) {
    std::cerr << "cannot read the client certificate or key\n";
    return 2;
  }

  Tally tally;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + seconds;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    const std::string source = "127.0.0." + std::to_string(c + kFirstAddressByte);
    // source lives for one turn of the loop, so the thread needs its own copy. What is captured by
    // reference outlives the threads, as they are joined below.
    threads.emplace_back([&, source] { runClient(ctx, source, port, targets, end, tally); });
  }
  for (auto& thread : threads) thread.join();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  SSL_CTX_free(ctx);
  // Failed connections are in the bad count, so this total can be higher than the number of
  // replies received.
  const std::uint64_t total = tally.ok + tally.limited + tally.bad;
  std::cout << total << " " << tally.ok << " " << tally.limited << " " << tally.bad << " "
            << elapsed << "\n";
  // Limited replies don't fail the run, but a run that got nothing at all does.
  return tally.bad == 0 && total > 0 ? 0 : 1;
}
