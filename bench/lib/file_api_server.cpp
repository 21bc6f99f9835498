// Serves one folder through the file API (frame, pair and certificate check, shared-root
// file system, content route, upload routes) to one paired client, for the run.sh scripts.
// Usage: file_api_server <folder> <port> <certificate.pem> <key.pem> <client.pem> <state>
// The client is trusted under the pairing identifier "bench-pair"; the folder is the root
// "bench". <state> is an empty folder for the preference file.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>

#include "host/file_api_frame.hpp"
#include "host/file_change_handlers.hpp"
#include "host/host_services.hpp"
#include "host/trusted_devices.hpp"
#include "host/upload_sessions.hpp"
#include "platform/async/app_loop.hpp"
#include "platform/http/router.hpp"
#include "platform/http/server.hpp"
#include "platform/prefs/preference_store.hpp"
#include "records/persistence_service.hpp"
#include "records/settings_notifier.hpp"

namespace {

namespace asio = boost::asio;
namespace http = qv::http;

// Reads the whole file into memory. A path that cannot be opened raises no error here: the result
// is then an empty string, and whatever parses the text has to deal with it.
std::string readText(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Log lines go to stderr, which leaves stdout to the one "listening on" line. Settings and
// identity stay default values, because main hands the certificate and key it read straight to the
// TLS context instead of going through identity().
class BenchServices : public qv::HostServices {
 public:
  qv::HostSettings settings() override { return {}; }
  qv::HostIdentity identity() override { return {}; }
  void addNetworkLog(std::string line) override { std::cerr << line << "\n"; }
  asio::awaitable<std::string> singleInstanceToken() override { co_return std::string(); }
  std::string generateId() override { return "bench"; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::cerr << "usage: file_api_server <folder> <port> <certificate.pem> <key.pem> "
                 "<client.pem> <state>\n";
    return 2;
  }
  // canonical() makes the path absolute, resolves symbolic links and throws if the folder does not
  // exist, so a wrong path ends the program before anything is started.
  const std::string folder = std::filesystem::canonical(argv[1]).string();
  const auto port = static_cast<std::uint16_t>(std::stoi(argv[2]));
  const http::TlsIdentity identity{readText(argv[3]), readText(argv[4])};
  // The fingerprint is taken over the certificate's DER bytes, not its PEM text, so line breaks in
  // the file do not change it. setUp stores it in the client's trust entry.
  const std::string clientFingerprint =
      http::sha1Fingerprint(http::certificateDer(readText(argv[5])));

  qv::AppLoop loop;
  qv::ProviderContainer container;
  auto store = qv::FilePreferenceStore::open(std::filesystem::path(argv[6]) /
                                             qv::FilePreferenceStore::kFileName);
  // This and the two overrides below are made before the loop starts and before setUp reads its
  // first provider.
  container.override(qv::persistenceProvider,
                     std::make_shared<qv::PersistenceService>(store, nullptr));
  // Both callbacks capture their own copy of the store pointer, so they do not depend on the local
  // variable in main.
  qv::TrustedDevicesStorage storage{
      [store] { return store->getStringList(qv::kTrustedDevicesKey); },
      [store](std::vector<std::string> texts) -> asio::awaitable<void> {
        std::string key(qv::kTrustedDevicesKey);
        co_await store->setStringList(std::move(key), std::move(texts));
      }};
  container.override(qv::trustedDevicesProvider,
                     std::make_shared<qv::TrustedDevicesNotifier>(storage));
  container.override(qv::hostServicesProvider,
                     std::shared_ptr<qv::HostServices>(std::make_shared<BenchServices>()));
  loop.start();

  auto router = std::make_shared<http::Router>();
  std::unique_ptr<http::Server> server;
  std::promise<void> stopped;
  // Signals are caught from here on. One that arrives before setUp calls async_wait is queued by
  // the set and delivered to that wait.
  asio::signal_set signals(loop.context(), SIGINT, SIGTERM);
  // Runs on the loop. The shared root and the client's trust entry come before server->start, so
  // the first request already finds both.
  auto setUp = [&]() -> asio::awaitable<void> {
    container.read(qv::settingsProvider)
        .publishSharedRoots(
            {qv::SharedRoot{"bench", "Bench", folder, qv::DateTime::nowUtc(), std::nullopt}});
    qv::FavoriteDevice client{"bench-pair", clientFingerprint, "127.0.0.1", 0, "curl"};
    co_await container.read(qv::trustedDevicesProvider)
        .dispatch(qv::UpsertTrustedDeviceAction{client});
    qv::installUploadRoutes(container.read(qv::fileApiHandlersProvider));
    container.read(qv::fileApiHandlersProvider).registerFileRoutes(*router, loop.executor());
    server = std::make_unique<http::Server>(loop.executor(), http::makeServerTlsContext(identity),
                                            router);
    server->start("127.0.0.1", port);
    // The wait is armed once, so the handler runs at most once; a second set_value on the promise
    // would throw.
    signals.async_wait([&](auto, int) {
      server->stop();
      stopped.set_value();
    });
  };
  // get() blocks until the set-up is done and rethrows its exception, so the line below is printed
  // only after a set-up that succeeded. std::endl flushes it at once for a script reading through
  // a pipe.
  asio::co_spawn(loop.executor(), setUp(), asio::use_future).get();
  std::cout << "listening on " << port << std::endl;
  stopped.get_future().wait();
  // The server is destroyed on the loop that ran it, while that loop is still running. Stopping
  // the loop first would leave this coroutine with nothing to run it.
  asio::co_spawn(
      loop.executor(),
      [&]() -> asio::awaitable<void> {
        server.reset();
        co_return;
      },
      asio::use_future)
      .get();
  loop.stop();
  loop.join();
  return 0;
}
