/*
 * Supplies what host tests need around a real server controller: cached identities, fakes that
 * record calls, a blocking HTTPS client, a hand-driven clock and a fixture joining them. The
 * fixture puts the fakes into a container, builds the controller from it and runs it on its own
 * loop, while the test thread asks for state through that loop. The recording fakes guard their
 * data with a mutex and return copies, so a test can inspect them while the loop is working.
 */
#include "host_test_support.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <span>

#include "platform/async/one_shot_event.hpp"
#include "platform/http/client.hpp"

namespace qv::testing {

const TestIdentity& hostIdentity() {
  // Made on first use and kept for the whole process, so certificate and fingerprint stay the same
  // across fixtures. The language makes this initialization thread-safe.
  static const TestIdentity id = makeIdentity("host");
  return id;
}
const TestIdentity& peerIdentity() {
  static const TestIdentity id = makeIdentity("peer");
  return id;
}
const TestIdentity& otherPeerIdentity() {
  static const TestIdentity id = makeIdentity("other");
  return id;
}

// --- FakeHostServices ---------------------------------------------------------------

HostSettings FakeHostServices::settings() {
  std::lock_guard lock(mutex_);
  return settings_;
}
void FakeHostServices::setSettings(HostSettings next) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(next);
}
HostIdentity FakeHostServices::identity() {
  const auto& id = hostIdentity();
  return {id.pem.certificate, id.pem.privateKey, id.fingerprint};
}
void FakeHostServices::addNetworkLog(std::string line) {
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(line));
}
std::vector<std::string> FakeHostServices::logLines() const {
  std::lock_guard lock(mutex_);
  return log_;
}
std::string FakeHostServices::generateId() {
  std::lock_guard lock(mutex_);
  char text[40];
  // The counter is padded to twelve digits: the first id ends in 000000000001. The text is 36
  // characters plus the terminator, which fits the 40-byte buffer.
  std::snprintf(text, sizeof text, "0000000A-0000-4000-8000-%012d", ++ids_);
  return text;
}

// --- FakeNearby ---------------------------------------------------------------------

std::optional<Device> FakeNearby::listedAt(const std::string& ip) const {
  for (const auto& device : listed) {
    if (device.ip == ip) return device;
  }
  return std::nullopt;
}
void FakeNearby::upsertDevice(Device device) {
  std::lock_guard lock(mutex_);
  upserts_.push_back(std::move(device));
}
asio::awaitable<std::optional<Device>> FakeNearby::probeInfo(std::string ip, int port,
                                                             std::optional<std::string> expected) {
  {
    std::lock_guard lock(mutex_);
    probes_.push_back(ip + ":" + std::to_string(port) + " " + expected.value_or("-"));
  }
  co_return std::nullopt;
}
std::vector<Device> FakeNearby::upserts() const {
  std::lock_guard lock(mutex_);
  return upserts_;
}
std::vector<std::string> FakeNearby::probes() const {
  std::lock_guard lock(mutex_);
  return probes_;
}

// --- CountingHooks ------------------------------------------------------------------

void CountingHooks::note(std::string what) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(what));
}
std::vector<std::string> CountingHooks::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}
asio::awaitable<void> CountingHooks::advertise(int port) {
  note("advertise " + std::to_string(port));
  co_return;
}
asio::awaitable<void> CountingHooks::startBrowsing() {
  note("startBrowsing");
  co_return;
}
asio::awaitable<void> CountingHooks::stopAdvertising() {
  note("stopAdvertising");
  co_return;
}
asio::awaitable<void> CountingHooks::stopBrowsing() {
  note("stopBrowsing");
  co_return;
}
asio::awaitable<void> CountingHooks::cancelAllUploadSessions() {
  note("cancelAllUploadSessions");
  co_return;
}
asio::awaitable<void> CountingHooks::clearIncomingTransfers() {
  note("clearIncomingTransfers");
  co_return;
}

// --- HTTPS client -------------------------------------------------------------------

Reply httpsRequest(int port, const std::string& method, const std::string& target,
                   const std::string& body, const TestIdentity* client) {
  asio::io_context io;
  auto tls = http::makeClientTlsContext(client ? &client->pem : nullptr);
  auto future = asio::co_spawn(
      io,
      [&]() -> asio::awaitable<Reply> {
        http::HttpsConnection connection(io.get_executor(), tls);
        const std::string address = "127.0.0.1";
        co_await connection.connect(address, static_cast<std::uint16_t>(port),
                                    std::chrono::seconds(5), nullptr);
        http::ClientRequest request{method, target, {}};
        if (!body.empty()) request.headers.emplace_back("content-type", "application/json");
        co_await connection.send(
            request, std::span(reinterpret_cast<const unsigned char*>(body.data()), body.size()),
            std::chrono::seconds(5));
        auto head = co_await connection.readHead(std::chrono::seconds(30));
        Reply reply{head.status, head.headers, {}};
        // A HEAD reply has no body even if its headers state a length, so reading one could wait
        // for bytes that never come.
        if (method != "HEAD") {
          reply.body = co_await connection.readBodyAll(1 << 20, std::chrono::seconds(5));
        }
        connection.close();
        co_return reply;
      },
      asio::use_future);
  io.run();
  // Rethrows whatever the coroutine threw, such as a failed connect, into the test.
  return future.get();
}

// Returns a delay that ends only when advance() reaches its deadline. With now_ at 0, a wait of 5
// s sleeps through advance(3 s) and wakes on a further advance(2 s), as 5 <= 5. The function keeps
// a pointer to the clock, which must outlive it. There is no lock, so waits and advances belong on
// one thread.
PairingEndpoints::Delay SteppedClock::delay() {
  return [this](Duration time) -> asio::awaitable<void> {
    auto reached = std::make_shared<OneShotEvent>(co_await asio::this_coro::executor);
    waits_.push_back({now_ + time, reached});
    const auto forget = [&] {
      // Matches by event pointer, since two waits may share a deadline.
      std::erase_if(waits_, [&](const Wait& wait) { return wait.reached == reached; });
    };
    try {
      // Cancelled by its caller before the time came: ends as a timer's wait ends.
      co_await reached->wait();
    } catch (...) {
      // Without this a cancelled wait would stay listed, and a later advance() would signal an
      // event nobody awaits.
      forget();
      throw;
    }
    forget();
  };
}

void SteppedClock::advance(Duration by) {
  now_ += by;
  for (const auto& wait : waits_) {
    // Only signals; the woken coroutine removes its own entry.
    if (wait.until <= now_) wait.reached->set();
  }
}

int freePort() {
  asio::io_context io;
  // Port 0 lets the system choose. The acceptor closes on return, which frees the port for the
  // caller to bind.
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

bool listening(int port) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  // A plain TCP connect without a TLS handshake. The error code overload turns a refusal into
  // false instead of an exception.
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(port)}, ec);
  return !ec;
}

// --- HostFixture --------------------------------------------------------------------

HostFixture::HostFixture(PairingEndpoints::Options pairingOptions) {
  // Together with the process id this gives each fixture its own folder, even several within one
  // process.
  static int counter = 0;
  home = std::filesystem::temp_directory_path() /
         ("qv_host_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  store = FilePreferenceStore::open(home / FilePreferenceStore::kFileName);
  auto storage = TrustedDevicesStorage{
      [store = store] { return store->getStringList(kTrustedDevicesKey); },
      [store = store](std::vector<std::string> texts) -> asio::awaitable<void> {
        std::string key(kTrustedDevicesKey);
        co_await store->setStringList(std::move(key), std::move(texts));
      }};
  container.override(uiPortProvider, std::shared_ptr<UiPort>(ui));
  container.override(hostServicesProvider, std::shared_ptr<HostServices>(services));
  container.override(nearbyDevicesPortProvider, std::shared_ptr<NearbyDevicesPort>(nearby));
  container.override(serverLifecycleHooksProvider, std::shared_ptr<ServerLifecycleHooks>(hooks));
  container.override(trustedDevicesProvider, std::make_shared<TrustedDevicesNotifier>(storage));
  // Built after the overrides, so the controller finds the fakes in the container; the loop starts
  // last, once the wiring is complete.
  controller = std::make_unique<ServerController>(container, std::move(pairingOptions));
  loop.start();
}

HostFixture::~HostFixture() {
  try {
    onLoop(controller->stop());
  } catch (...) {
  }
  // Destroys the controller on the loop thread, where its work runs. This has to come before
  // loop.stop(), because the call waits for the loop to execute it.
  onLoopSync([this] {
    controller.reset();
    return 0;
  });
  loop.stop();
  loop.join();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

std::optional<ServerState> HostFixture::startOnFreePort(const std::string& alias) {
  // Kept in the member so that tests know where to connect.
  port = freePort();
  return onLoop(controller->start(alias, port));
}

std::optional<ServerState> HostFixture::state() {
  return onLoopSync([this] { return controller->state(); });
}

std::vector<FavoriteDevice> HostFixture::trusted() {
  return onLoopSync([this] { return container.read(trustedDevicesProvider).state(); });
}

std::vector<std::string> HostFixture::storedDevices() {
  // Reads the file afresh, so the result reflects what was saved rather than the notifier's state,
  // which trusted() returns.
  auto reopened = FilePreferenceStore::open(home / FilePreferenceStore::kFileName);
  return reopened->getStringList(kTrustedDevicesKey).value_or(std::vector<std::string>{});
}

}  // namespace qv::testing
