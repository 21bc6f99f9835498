// Downloads https://<host>:<port><path> with the HTTPS layer's client and prints the bytes per
// second of the body, for run.sh to set beside curl.
// Usage: http_download_client <host> <port> <path>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <iostream>

#include "platform/http/client.hpp"

namespace {

namespace asio = boost::asio;
namespace http = qv::http;
using namespace std::chrono_literals;

// The span handed to each body read.
constexpr std::size_t kPieceBytes = 1024 * 1024;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: http_download_client <host> <port> <path>\n";
    return 2;
  }
  asio::io_context io;
  std::uint64_t bytes = 0;
  double seconds = 0;
  int status = 0;
  // The lambda captures main's locals by reference, which holds because main stays in io.run()
  // until the coroutine has ended.
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        http::HttpsConnection connection(io.get_executor(), http::makeClientTlsContext(nullptr));
        co_await connection.connect(argv[1], static_cast<std::uint16_t>(std::stoi(argv[2])), 5s,
                                    {});
        http::ClientRequest request;
        request.target = argv[3];
        // The clock starts after connect(), so the TCP and TLS handshakes are left out of the
        // figure, while the wait for the reply's head is in it.
        const auto start = std::chrono::steady_clock::now();
        co_await connection.send(request, {}, 5s);
        const auto head = co_await connection.readHead(5s);
        status = head.status;
        std::vector<unsigned char> piece(kPieceBytes);
        for (;;) {
          const std::size_t n = co_await connection.readBody(piece, 30s);
          // A read of 0 bytes marks the end of the body.
          if (n == 0) break;
          bytes += n;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      },
      [](std::exception_ptr error) {
        // A null pointer means that the coroutine ended normally. Otherwise the exception is
        // thrown again here to get at its text, and the exit keeps main from printing a figure.
        if (!error) return;
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          std::cerr << "download failed: " << e.what() << "\n";
          std::exit(1);
        }
      });
  io.run();
  // Checked after the body is read, so the speed of an error page is not reported as a result.
  if (status != 200) {
    std::cerr << "status " << status << "\n";
    return 1;
  }
  std::cout << static_cast<double>(bytes) / seconds << "\n";
  return 0;
}
