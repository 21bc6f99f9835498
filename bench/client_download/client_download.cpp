// Downloads https://<host>:<port><path> through the peer client (our certificate presented,
// the server's fingerprint pinned on the connection, the pooled body path) and prints the
// bytes per second of the body, the seconds from the connection's start to the body's end and
// the body's bytes, for run.sh to set beside curl.
// Usage: client_download <host> <port> <path> <fingerprint> <cert.pem> <key.pem>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

#include "client/peer_http_clients.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// The span handed to each body read.
constexpr std::size_t kPieceBytes = 1024 * 1024;

std::string fileText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::cerr << "usage: client_download <host> <port> <path> <fingerprint> <cert> <key>\n";
    return 2;
  }
  auto identity = std::make_shared<qv::http::TlsIdentity>();
  identity->certificate = fileText(argv[5]);
  identity->privateKey = fileText(argv[6]);
  auto registry = std::make_shared<qv::CertificatePinRegistry>();
  auto clients = qv::makePeerHttpClients(identity, registry);
  asio::io_context io;
  std::uint64_t bytes = 0;
  double seconds = 0;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        qv::PeerRequest request;
        request.host = argv[1];
        request.port = std::stoi(argv[2]);
        request.target = argv[3];
        request.expectedFingerprint = argv[4];
        const auto start = std::chrono::steady_clock::now();
        auto stream = co_await clients.file->open(request);
        std::vector<unsigned char> piece(kPieceBytes);
        for (;;) {
          const std::size_t n = co_await stream->read(piece);
          if (n == 0) break;
          bytes += n;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The pool would keep the connection for its idle time; nothing more is asked of it.
        io.stop();
      },
      [&](std::exception_ptr error) {
        if (!error) return;
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          std::cerr << "download failed: " << e.what() << " after " << bytes << "\n";
          std::exit(1);
        }
      });
  io.run();
  std::cout << static_cast<double>(bytes) / seconds << " " << seconds << " " << bytes << "\n";
  return 0;
}
