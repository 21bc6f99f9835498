// Serves one file at GET /file over the HTTPS layer, for run.sh to download with curl.
// Usage: http_download_server <file> <port> <certificate.pem> <key.pem>
// The next piece is read on a helper thread while the current one is written, as the file
// API's content route does through the blocking pool.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/async/app_loop.hpp"
#include "platform/http/server.hpp"

namespace {

using namespace boost::asio::experimental::awaitable_operators;
namespace asio = boost::asio;
namespace http = qv::http;

// Bytes read from the file and handed to one write.
constexpr std::size_t kPieceBytes = 1024 * 1024;

// A file that can't be opened gives an empty string, not an error.
std::string readText(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: http_download_server <file> <port> <certificate.pem> <key.pem>\n";
    return 2;
  }
  const std::string file = argv[1];
  const auto port = static_cast<std::uint16_t>(std::stoi(argv[2]));
  const http::TlsIdentity identity{readText(argv[3]), readText(argv[4])};

  asio::io_context io;
  // One thread is enough: each request has at most one read under way. Requests served at the same
  // time share it and take turns.
  asio::thread_pool reader(1);
  auto router = std::make_shared<http::Router>();
  router->get("/file", [&](http::Request&, http::Response& res) -> asio::awaitable<void> {
    // Each request has its own descriptor, and pread takes the offset as an argument, so no file
    // position is shared.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      co_await res.send(404, "no such file");
      co_return;
    }
    struct stat status {};
    ::fstat(fd, &status);
    const auto length = static_cast<std::uint64_t>(status.st_size);
    std::vector<unsigned char> current(kPieceBytes), next(kPieceBytes);
    // Repeats short reads until the buffer is full; a smaller result means the end of the file or
    // an error. A file of 1.5 MiB gives 1048576, then 524288, then 0, and the 0 ends the loop
    // below.
    auto readAt = [fd](std::vector<unsigned char>& into, std::uint64_t offset) {
      std::size_t done = 0;
      while (done < into.size()) {
        const ssize_t n =
            ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      return done;
    };
    res.setHeader("content-type", "application/octet-stream");
    try {
      co_await res.writeHead(200, length);
      // The first piece has nothing to be written beside it, so it is read on its own.
      std::size_t have = co_await qv::onPool(reader, [&] { return readAt(current, 0); });
      std::uint64_t offset = have;
      while (have > 0) {
        auto write = res.write(std::span(current.data(), have));
        // offset is copied as it stands now. The read fills next while the write sends current, so
        // the two never touch the same buffer.
        auto prefetch = qv::onPool(reader, [&, offset] { return readAt(next, offset); });
        // Both start here and both have to finish before the swap. The write has no result, so
        // only the read's count comes back.
        const std::size_t got = co_await (std::move(write) && std::move(prefetch));
        // Swapping vectors exchanges their storage without copying: the piece just read becomes
        // the one to write.
        std::swap(current, next);
        have = got;
        offset += got;
      }
      co_await res.finish();
    } catch (...) {
      ::close(fd);
      // Thrown on once the descriptor is closed, so the caller still learns of the failure.
      throw;
    }
    ::close(fd);
  });

  http::Server server(io.get_executor(), http::makeServerTlsContext(identity), router);
  server.start("127.0.0.1", port);
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](auto, int) {
    server.stop();
    io.stop();
  });
  // endl flushes, so a script that reads this through a pipe sees the line at once.
  std::cout << "listening on " << server.port() << std::endl;
  io.run();
  reader.join();
  return 0;
}
