#pragma once
// Two complete app cores over loopback TLS for the transfer tests and benchmarks. `host` shares a
// folder and serves the file API with its change and upload routes; `client` is paired with it and
// holds the opened remote source. A probe on the host's content route and on its
// incoming-transfer port records what the host saw.

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client/file_source.hpp"
#include "client/tests/support/app_core.hpp"
#include "host/file_api_frame.hpp"
#include "host/file_api_read_handlers.hpp"
#include "host/file_change_handlers.hpp"
#include "host/upload_sessions.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response.hpp"
#include "platform/protocol/routes.hpp"

namespace qv::testing {

// The host's content limit (600 a minute) would stretch a folder of thousands of files to
// many minutes; the limiters of a host made with fast limits see time run this much faster.
inline constexpr int kFastLimiterSpeedup = 1000;
inline constexpr std::chrono::minutes kTransferTestPatience{10};
inline constexpr std::size_t kHashChunkBytes = 1 << 20;

// What the host saw. Touched on the host's loop only; the test reads it through host.sync.
struct HostProbe {
  // Content replies whose body was still being sent, counted when a content request arrives.
  std::set<const http::Response*> sending;
  std::size_t maxContentAtOnce = 0;
  int contentRequests = 0;
  // Arrival times of the content requests, by relative path.
  std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> contentArrivals;
  // Relative path -> how many more content requests are refused for the rate limit.
  std::map<std::string, int> refuse;
  // Upload contents being received, as the incoming-transfer port hears of them.
  int receiving = 0;
  int maxReceiving = 0;
  int receivedFiles = 0;
  int failedFiles = 0;
  int startedUploads = 0;
};

inline asio::awaitable<void> probedContent(std::shared_ptr<HostProbe> probe,
                                           FileApiHandlers& handlers, http::Request& request,
                                           http::Response& response) {
  const auto path = request.queryParam("path").value_or("");
  ++probe->contentRequests;
  probe->contentArrivals[path].push_back(std::chrono::steady_clock::now());
  if (auto refused = probe->refuse.find(path); refused != probe->refuse.end() && refused->second) {
    --refused->second;
    co_await sendError(response, FileApiHandlers::tooManyRequestsResponse());
    co_return;
  }
  std::erase_if(probe->sending, [](const http::Response* other) { return other->finished(); });
  probe->sending.insert(&response);
  probe->maxContentAtOnce = std::max(probe->maxContentAtOnce, probe->sending.size());
  struct Leave {
    HostProbe& probe;
    const http::Response* response;
    ~Leave() { probe.sending.erase(response); }
  } leave{*probe, &response};
  co_await handleContent(handlers, request, response);
}

class ProbedIncoming final : public IncomingTransfersPort {
 public:
  explicit ProbedIncoming(std::shared_ptr<HostProbe> probe) : probe_(std::move(probe)) {}
  void markIncomingReceiving(const std::string&, const std::string&, std::int64_t) override {
    ++probe_->startedUploads;
    probe_->maxReceiving = std::max(probe_->maxReceiving, ++probe_->receiving);
  }
  void completeIncomingFile(const std::string&, const std::string&) override {
    --probe_->receiving;
    ++probe_->receivedFiles;
  }
  void failIncomingFile(const std::string&, const std::string&, std::int64_t) override {
    --probe_->receiving;
    ++probe_->failedFiles;
  }

 private:
  std::shared_ptr<HostProbe> probe_;
};

template <class Predicate>
bool eventually(AppCore& core, Predicate predicate,
                std::chrono::milliseconds patience = kTransferTestPatience) {
  const auto end = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < end) {
    if (core.sync(predicate)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return core.sync(predicate);
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string hexOf(const unsigned char* bytes, unsigned length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 15]);
  }
  return hex;
}

inline std::string sha256Of(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return hexOf(digest, length);
}

inline std::string sha256OfFile(const std::filesystem::path& path) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chunk(kHashChunkBytes);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  return hexOf(digest, length);
}

struct TransferCoresOptions {
  bool fastLimits = false;
  // The clock of the host's limiters, when the test drives it (fastLimits is then ignored).
  RateLimiter::Now limiterClock;
  // The folder the host shares; a fresh one in the host's home when none.
  std::optional<std::filesystem::path> sharedFolder;
};

class TransferCores {
 public:
  explicit TransferCores(TransferCoresOptions options = {}) {
    share = options.sharedFolder ? *options.sharedFolder : host.home / "share";
    std::filesystem::create_directories(share);
    host.sync([&] {
      FileApiHandlers::Options handlerOptions;
      if (options.limiterClock) {
        handlerOptions.now = options.limiterClock;
      } else if (options.fastLimits) {
        handlerOptions.now = [start = std::chrono::steady_clock::now()] {
          return start + (std::chrono::steady_clock::now() - start) * kFastLimiterSpeedup;
        };
      }
      auto handlers = std::make_shared<FileApiHandlers>(host.container, handlerOptions);
      installFileChangeRoutes(*handlers);
      installUploadRoutes(*handlers);
      FileApiHandlers::Route content{
          "GET", std::string(route::kFileContent),
          [probe = probe](FileApiHandlers& h, http::Request& request, http::Response& response) {
            return probedContent(probe, h, request, response);
          }};
      handlers->addRoute(std::move(content));
      host.container.override(fileApiHandlersProvider, handlers);
      host.container.override(
          incomingTransfersPortProvider,
          std::shared_ptr<IncomingTransfersPort>(std::make_shared<ProbedIncoming>(probe)));
      return 0;
    });
    rootId = host.shareFolder(share);
    client.startServer();
    host.startServer();
    client.ui->queuePairConfirm(true);
    host.ui->queueApproval(FakeUiPort::AcceptAsShown{});
    auto source = client.onLoop(openPeerSource(client.container, host.asDevice()));
    if (!source) throw std::runtime_error("the cores did not pair");
    opened = std::move(*source);
  }

  FileRootDto root() const { return opened.roots.at(0); }

  // The host's entry at `path` (a folder or a file of the shared folder).
  FileEntryDto entryAt(const std::string& parent, const std::string& name) {
    auto listing = client.onLoop(opened.source->listFolder(rootId, parent, nullptr));
    for (const auto& entry : listing.entries) {
      if (entry.name == name) return entry;
    }
    throw std::runtime_error("no entry " + name + " in '" + parent + "'");
  }

  template <class F>
  auto onHost(F fn) {
    return host.sync(fn);
  }

  AppCore client{"Core A"};
  AppCore host{"Core B"};
  std::shared_ptr<HostProbe> probe = std::make_shared<HostProbe>();
  std::filesystem::path share;
  std::string rootId;
  OpenedFileSource opened;
};

}  // namespace qv::testing
