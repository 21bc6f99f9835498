/*
 * Builds a small LAN out of Linux network namespaces by running `ip` commands: one namespace holds
 * a bridge, and each host gets its own, joined to the bridge by a veth pair. Namespace names carry
 * a tag and the process id, so leftovers can be found by name alone and cleared before building. A
 * separate class runs an asio loop on a thread that has moved into one of the namespaces.
 */
#include "platform/netns_testing/netns_lan.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace qv::testing {
namespace {

constexpr const char* kNamespaceFolder = "/run/netns";
constexpr std::size_t kMaxTagLength = 6;

// Every name is <tag><pid>h<suffix>; the pid tells whether the run that made it still lives.
void removeAbandoned(const std::string& tag) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(kNamespaceFolder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(tag, 0) != 0) continue;
    // For tag "lan", "lan4711h0" gives 4711, as atoi stops at the "h". A name of a longer tag,
    // such as "lanx12h0", gives 0 and is left alone.
    const int pid = std::atoi(name.c_str() + tag.size());
    // Signal 0 delivers nothing and just tests for existence; an error other than ESRCH can mean a
    // live process of another user.
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) runQuiet("ip netns del " + name);
  }
}

}  // namespace

bool runQuiet(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool enterNetworkNamespace(const std::string& name) {
  const int fd = ::open((std::string(kNamespaceFolder) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Moves the calling thread alone; the descriptor is not needed once it has joined.
  const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
  ::close(fd);
  return entered;
}

bool namespacesAvailable() {
  if (::geteuid() != 0) return false;
  const std::string probe = "qvprobe" + std::to_string(::getpid());
  const bool made = runQuiet("ip netns add " + probe);
  runQuiet("ip netns del " + probe);
  return made;
}

NetnsLan::NetnsLan(std::string tag, std::string subnet, int hosts, int firstHost)
    : tag_(tag.substr(0, kMaxTagLength)),
      prefix_(tag_ + std::to_string(::getpid()) + "h"),
      subnet_(std::move(subnet)),
      first_(firstHost) {
  removeAbandoned(tag_);
  // Clears what this process made under the same tag, so two LANs alive at once need tags that
  // differ in their first six characters.
  removeAll();
  const std::string br = bridgeNamespace();
  ok_ = runQuiet("ip netns add " + br) && runQuiet("ip -n " + br + " link add br0 type bridge") &&
        // Without snooping the bridge floods multicast as a plain LAN switch would.
        runQuiet("ip -n " + br + " link set br0 type bridge mcast_snooping 0") &&
        runQuiet("ip -n " + br + " link set br0 up");
  while (ok_ && hosts_ < hosts) ok_ = addHost() >= 0;
}

NetnsLan::~NetnsLan() {
  removeAll();
}

std::string NetnsLan::address(int i) const {
  return subnet_ + "." + std::to_string(first_ + i);
}

int NetnsLan::addHost() {
  const int i = hosts_;
  const std::string ns = host(i);
  const std::string br = bridgeNamespace();
  const std::string port = "p" + std::to_string(i);
  // Order matters: the namespace must exist before the veth peer can be created inside it, and the
  // link before it gets an address. A failure leaves the host count as it was.
  const bool made =
      runQuiet("ip netns add " + ns) &&
      runQuiet("ip -n " + br + " link add " + port + " type veth peer name eth0 netns " + ns) &&
      runQuiet("ip -n " + br + " link set " + port + " master br0 up") &&
      runQuiet("ip -n " + ns + " addr add " + address(i) + "/24 dev eth0") &&
      runQuiet("ip -n " + ns + " link set eth0 up") && runQuiet("ip -n " + ns + " link set lo up");
  if (!made) return -1;
  hosts_ = i + 1;
  return i;
}

bool NetnsLan::ip(int i, const std::string& arguments) const {
  return runQuiet("ip -n " + host(i) + " " + arguments);
}

void NetnsLan::removeAll() const {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(kNamespaceFolder, ec)) {
    const std::string name = entry.path().filename().string();
    // The "h" that ends the prefix keeps process 12 from matching the names of process 123.
    if (name.rfind(prefix_, 0) == 0) runQuiet("ip netns del " + name);
  }
}

// The work guard keeps run() from returning while no handler is pending.
NamespaceLoop::NamespaceLoop(const std::string& name) : work_(asio::make_work_guard(io_)) {
  std::promise<bool> entered;
  auto result = entered.get_future();
  thread_ = std::thread([this, name, promise = std::move(entered)]() mutable {
    const bool inside = enterNetworkNamespace(name);
    // Reported before run(), which blocks; the constructor waits for this answer.
    promise.set_value(inside);
    if (inside) io_.run();
  });
  ok_ = result.get();
}

NamespaceLoop::~NamespaceLoop() {
  // The thread uses io_, so it must be stopped and joined before the members go.
  work_.reset();
  io_.stop();
  thread_.join();
}

}  // namespace qv::testing
