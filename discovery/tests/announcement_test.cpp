/*
 * Checks announcements from their text form up to the hello request they cause. The first tests
 * call the parser, the payload builder and the interface filter directly. The fixture's tests hand
 * datagrams to the multicast service without a socket and look at the fake environment's log, the
 * fake probe client's calls and the notifier's devices. The last two start the listener on a port
 * that was free a moment before, and the final one reaches its socket through the process's
 * descriptors, which needs Linux.
 */
#include "discovery/announcement.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/ip/udp.hpp>
#include <filesystem>

#include "discovery/multicast_service.hpp"
#include "discovery/nearby_devices.hpp"
#include "discovery/tests/support/discovery_fakes.hpp"

namespace qv {
namespace {

using test::runToEnd;

// The fingerprint given to the fake environment as this computer's own; the next one plays the
// remote device.
const std::string kOwn(40, 'e');
const std::string kPeer(40, 'a');

TEST(Announcement, ParsesTheThreeFieldsAndIgnoresTheRest) {
  struct Case {
    std::string datagram;
    bool accepted;
    bool exit;
    std::optional<std::int64_t> port;
  };
  // An unusable port does not reject the datagram: 0, 70000, "12ab" and an empty field still
  // parse, but without a port. A wrong or empty first field, or fewer than three fields, does
  // reject it.
  const Case cases[] = {
      {"L10|" + kPeer + "|41288", true, false, 41288},
      {"L99|" + kPeer + "|65535|more|fields", true, false, 65535},
      {"L10|" + kPeer + "|exit", true, true, std::nullopt},
      {"L10|" + kPeer + "|0", true, false, std::nullopt},
      {"L10|" + kPeer + "|70000", true, false, std::nullopt},
      {"L10|" + kPeer + "|12ab", true, false, std::nullopt},
      {"L10|" + kPeer + "|", true, false, std::nullopt},
      {"X10|" + kPeer + "|41288", false, false, std::nullopt},
      {"|" + kPeer + "|41288", false, false, std::nullopt},
      {"L10|" + kPeer, false, false, std::nullopt},
      {"", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.datagram);
    const auto parsed = parseAnnouncement(c.datagram);
    ASSERT_EQ(parsed.has_value(), c.accepted);
    // A rejected datagram has no fields to compare.
    if (!parsed) continue;
    EXPECT_EQ(parsed->exit, c.exit);
    EXPECT_EQ(parsed->port, c.port);
  }
  // Bytes that are not UTF-8 throw instead of giving an empty result, so a caller can tell broken
  // encoding from a foreign format. The byte 0xff occurs nowhere in valid UTF-8.
  EXPECT_THROW(parseAnnouncement("L10|\xff\xfe|41288"), AnnouncementEncodingError);
  EXPECT_EQ(buildAnnouncementPayload(kPeer, 41288), "L10|" + kPeer + "|41288");
  // A missing port is what turns the payload into an exit announcement.
  EXPECT_EQ(buildAnnouncementPayload(kPeer, std::nullopt), "L10|" + kPeer + "|exit");
}

TEST(MulticastInterfaces, AwdlAndLlwAreNeverUsed) {
  // The interface has an address, so only its name can rule it out; the capitals show that case
  // does not matter.
  EXPECT_FALSE(isUsableMulticastInterface({"AWDL0", 3, {"192.168.1.2"}}));
  EXPECT_FALSE(isUsableMulticastInterface({"llw1", 4, {"192.168.1.3"}}));
  // An ordinary name is not enough: an interface without an address is refused.
  EXPECT_FALSE(isUsableMulticastInterface({"eth0", 2, {}}));
  EXPECT_TRUE(isUsableMulticastInterface({"eth0", 2, {"10.0.0.2"}}));
}

// Connects a real notifier and a real multicast service to a fake environment, probe client and
// clock. The interface list is empty, since datagrams are passed in directly.
class DatagramFixture : public ::testing::Test {
 protected:
  DatagramFixture()
      : env(std::make_shared<test::FakeEnvironment>()),
        probes(std::make_shared<test::FakeProbeClient>(io)),
        nearbyOwner(
            std::make_shared<NearbyDevicesNotifier>(io.get_executor(), env, probes, clock.clock())),
        nearby(*nearbyOwner),
        multicast(std::make_shared<MulticastService>(
            nearby, [] { return std::vector<MulticastInterface>{}; })) {
    env->fingerprint = kOwn;
  }
  ~DatagramFixture() override {
    // Done in the destructor's body, while the io context and the other members still exist.
    nearby.dispose();
    test::settle(io);
  }
  void receive(const std::string& data, const std::string& from) {
    runToEnd(io, multicast->handleAnnouncement(data, from));
  }

  // Members are initialised in this order, whatever the constructor lists: the probe client needs
  // io, the notifier needs the environment, probes and clock, and the service needs the notifier.
  asio::io_context io;
  test::FakeClock clock;
  std::shared_ptr<test::FakeEnvironment> env;
  std::shared_ptr<test::FakeProbeClient> probes;
  std::shared_ptr<NearbyDevicesNotifier> nearbyOwner;
  NearbyDevicesNotifier& nearby;
  std::shared_ptr<MulticastService> multicast;
};

TEST_F(DatagramFixture, AnAnnouncementMarksTheSenderAndSaysHelloToItsAddress) {
  // Prepares the reply to the hello request; this is what later puts the device at its address.
  probes->answer(test::device("192.168.1.5", kPeer));
  receive("L10|" + kPeer + "|41300", "192.168.1.5");
  // The address comes from the sender and the port from the datagram.
  EXPECT_EQ(probes->helloCalls, (std::vector<std::string>{"192.168.1.5:41300"}));
  EXPECT_EQ(env->log.front(),
            "[UDP] Announcement from 192.168.1.5; TCP endpoint 192.168.1.5:41300");
  ASSERT_NE(nearby.presenceOf(kPeer), nullptr);
  EXPECT_TRUE(nearby.presenceOf(kPeer)->udpSeen.has_value());
  EXPECT_TRUE(nearby.deviceAt("192.168.1.5").has_value());

  // Exit with another fingerprint: nothing removed, no exit line; with its own: removed.
  receive("L10|" + std::string(40, 'b') + "|exit", "192.168.1.5");
  EXPECT_TRUE(nearby.deviceAt("192.168.1.5").has_value());
  EXPECT_EQ(env->countLog("[UDP] Exit announcement from 192.168.1.5"), 0u);
  receive("L10|" + kPeer + "|exit", "192.168.1.5");
  EXPECT_FALSE(nearby.deviceAt("192.168.1.5").has_value());
  EXPECT_EQ(env->countLog("[UDP] Exit announcement from 192.168.1.5"), 1u);
}

TEST_F(DatagramFixture, DatagramsThatMustNotLeadToAProbe) {
  // A case without a line expects complete silence, not merely the absence of a probe.
  struct Case {
    const char* name;
    std::string data;
    std::string from;
    bool serverRunning;
    std::optional<std::string> line;
  };
  // The parser drops ports 0 and 70000, yet the expected lines show them, so the log must take the
  // port as it was written in the datagram.
  const Case cases[] = {
      {"own fingerprint", "L10|" + kOwn + "|41288", "192.168.1.5", true, std::nullopt},
      {"server stopped", "L10|" + kPeer + "|41288", "192.168.1.5", false, std::nullopt},
      {"port 0", "L10|" + kPeer + "|0", "192.168.1.5", true,
       "[UDP] Announcement from 192.168.1.5 with invalid TCP port 0"},
      {"port 70000", "L10|" + kPeer + "|70000", "192.168.1.5", true,
       "[UDP] Announcement from 192.168.1.5 with invalid TCP port 70000"},
      {"loopback sender", "L10|" + kPeer + "|41288", "127.0.0.1", true, std::nullopt},
      {"public sender", "L10|" + kPeer + "|41288", "8.8.8.8", true, std::nullopt},
      {"two fields", "L10|" + kPeer, "192.168.1.5", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by all cases, so the log is emptied for each. The hello calls are not,
    // because they must stay empty throughout.
    env->log.clear();
    env->server =
        c.serverRunning ? std::optional<RunningServer>(RunningServer{"Here", 41288}) : std::nullopt;
    receive(c.data, c.from);
    EXPECT_TRUE(probes->helloCalls.empty());
    if (c.line) {
      // Comparing the whole log also catches any additional line.
      EXPECT_EQ(env->log, std::vector<std::string>{*c.line});
    } else {
      EXPECT_TRUE(env->log.empty());
    }
  }
}

TEST_F(DatagramFixture, ADatagramThatIsNotUtf8IsLoggedAndDropped) {
  probes->answer(test::device("192.168.1.5", kPeer));
  // 0xc3 opens a two-byte sequence, but 0x28 is not a continuation byte, so the text is invalid
  // even though its three fields are in place.
  receive("L10|" + kPeer + "\xc3\x28|41288", "192.168.1.5");
  EXPECT_EQ(env->log, std::vector<std::string>{"[UDP] Invalid UTF-8 in announcement datagram"});
  EXPECT_TRUE(probes->helloCalls.empty());
  // The sender is not marked as seen either: decoding fails before the fingerprint is used.
  EXPECT_EQ(nearby.presenceOf(kPeer), nullptr);
}

// Nothing is sent: the group is refused before any datagram goes out.
TEST(MulticastGroupSetting, AGroupThatIsNoAddressFailsAnnouncementsAndJoinsNothing) {
  asio::io_context io;
  test::FakeClock clock;
  auto env = std::make_shared<test::FakeEnvironment>();
  env->fingerprint = kOwn;
  env->settingsState.multicastGroup = "not-an-address";
  {
    // Port 0 lets the system choose a free port. The socket closes at the end of this block, which
    // frees the port for the listener.
    asio::ip::udp::socket probe(io, {asio::ip::udp::v4(), 0});
    env->settingsState.multicastPort = probe.local_endpoint().port();
  }
  const auto port = std::to_string(*env->settingsState.multicastPort);
  auto nearbyOwner = std::make_shared<NearbyDevicesNotifier>(
      io.get_executor(), env, std::make_shared<test::FakeProbeClient>(io), clock.clock());
  auto& nearby = *nearbyOwner;
  // Two interfaces with addresses are offered, so "via no interface" below must come from the bad
  // group and not from an empty list.
  auto multicast = std::make_shared<MulticastService>(nearby, [] {
    return std::vector<MulticastInterface>{{"eth0", 1, {"10.0.0.2"}}, {"eth1", 1, {"10.1.0.2"}}};
  });

  for (const bool exit : {false, true}) {
    env->log.clear();
    runToEnd(io, multicast->sendAnnouncement(exit, true, false));
    // One line despite two interfaces: the bad group is reported once, not for each interface.
    ASSERT_EQ(env->log.size(), 1u);
    // Only the beginning is compared, as the rest is the error's own text.
    EXPECT_TRUE(env->log[0].starts_with("[UDP] Announcement failed: ")) << env->log[0];
  }

  env->log.clear();
  runToEnd(io, multicast->startListenerChained());
  // The second start meets a running listener and must log a restart.
  runToEnd(io, multicast->startListenerChained());
  EXPECT_EQ(env->log, (std::vector<std::string>{
                          "[UDP] Starting multicast listener on " + port + " via no interface",
                          "[UDP] Restarting multicast listener on " + port + " via no interface"}));
  // The listener counts as running although it joined no group.
  EXPECT_TRUE(multicast->listening());
  EXPECT_TRUE(runToEnd(io, multicast->stopListenerChained()));
  EXPECT_FALSE(multicast->listening());
  nearby.dispose();
  test::settle(io);
}

// The listener socket, found among the process's descriptors by its bound port.
int udpSocketBoundTo(unsigned short port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // The entries are named by descriptor number. One belongs to this directory iteration itself;
    // it is no socket, so getsockopt fails and it is skipped.
    const int fd = std::stoi(entry.path().filename().string());
    int type = 0;
    socklen_t typeLength = sizeof type;
    sockaddr_in address{};
    socklen_t addressLength = sizeof address;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_DGRAM) {
      continue;
    }
    // The port is stored in network byte order and must be converted before comparing.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) == 0 &&
        address.sin_family == AF_INET && ntohs(address.sin_port) == port) {
      // The descriptor still belongs to the listener, so the caller must not close it.
      return fd;
    }
  }
  return -1;
}

// A real socket error on the listener: with IP_RECVERR, a datagram sent from the listener's
// socket to a closed loopback port comes back as "Connection refused" on that socket.
TEST(MulticastListener, ASocketErrorIsLoggedAndTheListenerGoesOn) {
  asio::io_context io;
  test::FakeClock clock;
  auto env = std::make_shared<test::FakeEnvironment>();
  env->fingerprint = kOwn;
  unsigned short listenPort = 0;
  unsigned short closedPort = 0;
  {
    asio::ip::udp::socket first(io, {asio::ip::udp::v4(), 0});
    // Opened while the first socket is still open, so the two ports differ. Both close with the
    // block, leaving nothing bound to the second one.
    asio::ip::udp::socket second(io, {asio::ip::udp::v4(), 0});
    listenPort = first.local_endpoint().port();
    closedPort = second.local_endpoint().port();
  }
  env->settingsState.multicastPort = listenPort;
  auto nearbyOwner = std::make_shared<NearbyDevicesNotifier>(
      io.get_executor(), env, std::make_shared<test::FakeProbeClient>(io), clock.clock());
  auto& nearby = *nearbyOwner;
  auto multicast =
      std::make_shared<MulticastService>(nearby, [] { return std::vector<MulticastInterface>{}; });
  runToEnd(io, multicast->startListenerChained());
  ASSERT_TRUE(multicast->listening());
  const int fd = udpSocketBoundTo(listenPort);
  // Stops the test when the search found no socket and returned -1.
  ASSERT_GE(fd, 0);
  const auto runUntilLogged = [&](const std::string& line) {
    // Polls for at most 200 rounds of 10 ms, about two seconds, and stops as soon as the line
    // appears. The restart is needed because a context that ran out of work would otherwise return
    // at once.
    for (int i = 0; i < 200 && env->countLog(line) == 0; ++i) {
      io.restart();
      io.run_for(std::chrono::milliseconds(10));
    }
    return env->countLog(line);
  };

  const int on = 1;
  // Linux does not report such errors on an unconnected UDP socket unless this option is set.
  ASSERT_EQ(::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on), 0);
  sockaddr_in closed{};
  closed.sin_family = AF_INET;
  closed.sin_port = htons(closedPort);
  closed.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&closed), sizeof closed), 1);
  EXPECT_EQ(runUntilLogged("[UDP] Listener failed: Connection refused"), 1u);

  // Still listening: the next datagram is read and handled.
  asio::ip::udp::socket sender(io, {asio::ip::udp::v4(), 0});
  // Invalid UTF-8 has a log line of its own, so one byte is enough to show that the listener read
  // the datagram.
  const std::string notText = "\xff";
  sender.send_to(asio::buffer(notText), {asio::ip::address_v4::loopback(), listenPort});
  EXPECT_EQ(runUntilLogged("[UDP] Invalid UTF-8 in announcement datagram"), 1u);
  EXPECT_TRUE(multicast->listening());

  EXPECT_TRUE(runToEnd(io, multicast->stopListenerChained()));
  nearby.dispose();
  test::settle(io);
}

}  // namespace
}  // namespace qv
