/*
 * Checks how the register reply of a probed peer becomes a Device. Each row of the table gives one
 * reply port and device type with the port and type wanted, and the loop builds the same reply
 * around them, so that only those two fields vary.
 */
#include "discovery/peer_probe_client.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(DeviceFromRegisterDto, TakesTheProbedAddressAndAReplyPortOnlyWhenValid) {
  struct Case {
    const char* name;
    // Signed and wide, so that rows can hold ports outside 1 to 65535, such as -5 and 70000.
    std::optional<std::int64_t> replyPort;
    std::optional<DeviceType> type;
    std::int64_t port;
    DeviceType wantedType;
  };
  const Case cases[] = {
      {"a valid reply port wins", 41300, DeviceType::windows, 41300, DeviceType::windows},
      {"the highest port", 65535, DeviceType::windows, 65535, DeviceType::windows},
      {"port 0 keeps the probed one", 0, DeviceType::windows, 41288, DeviceType::windows},
      {"no port keeps the probed one", std::nullopt, DeviceType::linux, 41288, DeviceType::linux},
      {"above 65535 keeps the probed one", 70000, DeviceType::windows, 41288, DeviceType::windows},
      {"negative keeps the probed one", -5, DeviceType::windows, 41288, DeviceType::windows},
      {"no type is unknown", 41300, std::nullopt, 41300, DeviceType::unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegisterDto reply;
    reply.alias = "Peer";
    reply.deviceModel = "Model";
    reply.deviceType = c.type;
    reply.fingerprint = "AbC123";
    reply.port = c.replyPort;
    reply.version = "L10";
    // 41288 is the probed port: a reply with 41300 replaces it, one with 70000 leaves it.
    const Device d = deviceFromRegisterDto(reply, "192.168.1.7", 41288);
    EXPECT_EQ(d.ip, "192.168.1.7");
    EXPECT_EQ(d.port, c.port);
    EXPECT_EQ(d.deviceType, c.wantedType);
    EXPECT_EQ(d.fingerprint, "AbC123");  // as the peer wrote it
    EXPECT_EQ(d.alias, "Peer");
    EXPECT_EQ(d.deviceModel, std::optional<std::string>("Model"));
  }
}

}  // namespace
}  // namespace qv
