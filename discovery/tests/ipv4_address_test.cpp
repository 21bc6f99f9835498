/*
 * Table tests for three pieces of IPv4 scanning: parsing a typed range, deciding which addresses
 * are private and which may be probed, and sharing out probes between networks. Each table pairs
 * an input with its expected outcome, and the trace or message names the row that failed.
 */
#include "discovery/ipv4_address.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ParseScanRange, AcceptsTheTwoFormsAndRejectsEverythingElse) {
  struct Case {
    const char* text;
    // Expected first and last address, both inclusive; nullopt means the text must be refused.
    std::optional<std::pair<const char*, const char*>> range;
  };
  const Case cases[] = {
      {"192.168.1.10-20", std::pair{"192.168.1.10", "192.168.1.20"}},
      {" 192.168.0.1 - 99 ", std::pair{"192.168.0.1", "192.168.0.99"}},
      {"192.168.1.250-192.168.2.5", std::pair{"192.168.1.250", "192.168.2.5"}},
      {"10.0.0.5-300", std::pair{"10.0.0.5", "10.0.0.44"}},  // the last byte is taken modulo 256
      {"10.0.0.7-7", std::pair{"10.0.0.7", "10.0.0.7"}},
      {"10.0.0.0-10.0.255.255", std::pair{"10.0.0.0", "10.0.255.255"}},  // exactly 65536
      {"192.168.0.1", std::nullopt},
      {"192.168.0.10-5", std::nullopt},
      {"192.168.0-5", std::nullopt},
      {"192.168.0.1-192.168.2", std::nullopt},
      {"192.168.0.1-2-3", std::nullopt},
      {"192.168.0.x-5", std::nullopt},
      {"192.168.0.1-", std::nullopt},
      {"", std::nullopt},
      // Octets above 255 are no address.
      {"192.168.1.256-300", std::nullopt},
      {"192.168.1.1-192.168.300.1", std::nullopt},
      {"999.0.0.1-5", std::nullopt},
      // More than a /16 is refused.
      {"10.0.0.0-10.1.0.0", std::nullopt},
      {"0.0.0.0-255.255.255.255", std::nullopt},
      {"10.0.0.1-99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto range = parseScanRange(c.text);
    ASSERT_EQ(range.has_value(), c.range.has_value());
    if (!range) continue;
    EXPECT_EQ(ipv4Text(range->start), c.range->first);
    EXPECT_EQ(ipv4Text(range->end), c.range->second);
  }
  EXPECT_EQ(parseScanRange("10.0.0.0-10.0.255.255")->size(), kMaxScanRangeAddresses);
}

TEST(Ipv4Address, PrivateAndProbeableAddresses) {
  struct Case {
    const char* text;
    bool isPrivate;
    bool probeable;
  };
  const Case cases[] = {
      {"192.168.1.20", true, true},      {"10.0.0.5", true, true},
      {"172.16.0.9", true, true},        {"172.31.255.254", true, true},
      {"172.32.0.1", false, false},      {"172.15.0.1", false, false},
      {"8.8.8.8", false, false},         {"127.0.0.1", false, false},
      {"169.254.3.4", false, false},     {"224.0.0.192", false, false},
      {"255.255.255.255", false, false}, {"0.0.0.0", false, false},
      {"192.168.1.255", true, false},    {"10.0.0.0", true, false},
      {"fe80::1", false, false},         {"192.168.1", false, false},
      {"192.168.1.300", false, false},   {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isPrivateIPv4(c.text), c.isPrivate);
    EXPECT_EQ(isProbeableAddress(c.text), c.probeable);
  }
}

TEST(Ipv4Address, SubnetShareOfProbesPerNumberOfNetworks) {
  // The expected shares fit 256 divided by the number of networks, held between 1 and 85: 256 / 3
  // gives 85, 256 / 10 gives 25, and 256 / 300 would be 0 but stays at 1.
  const std::pair<std::size_t, int> cases[] = {{1, 85},  {2, 85},  {3, 85}, {4, 64},
                                               {10, 25}, {256, 1}, {300, 1}};
  for (const auto& [networks, share] : cases) {
    EXPECT_EQ(subnetScanConcurrency(networks), share) << networks << " networks";
  }
}

}  // namespace
}  // namespace qv
