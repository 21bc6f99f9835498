/*
 * Checks the rules behind the devices list on plain data, with no core or window: which rows are
 * shown or hidden and in what order, who can be paired with, how a typed address is read, how type
 * filters toggle and where a dragged row lands. Small builders derive a device or a trusted record
 * from a fingerprint, so a device and a record built from the same string belong together.
 */
#include "screens/devices/device_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::screens {
namespace {

Device device(std::string fingerprint, DeviceType type = DeviceType::windows, std::string ip = "") {
  Device d;
  d.fingerprint = fingerprint;
  static int next = 0;
  d.ip = ip.empty() ? "10.0.0." + std::to_string(++next) : ip;
  d.port = 41288;
  d.alias = "announced " + fingerprint;
  d.deviceType = type;
  return d;
}

// A record without a pair id is still trusted but does not count as paired; withPairId = false
// builds that state.
FavoriteDevice trusted(std::string fingerprint, bool withPairId = true, bool hide = false) {
  FavoriteDevice r;
  r.id = "id-" + fingerprint;
  r.fingerprint = fingerprint;
  r.alias = "trusted " + fingerprint;
  if (withPairId) r.pairId = "pair-" + fingerprint;
  r.hideDevice = hide;
  return r;
}

// Two devices with the same address would leave just the later one in the state.
NearbyDevicesState nearbyOf(const std::vector<Device>& devices, bool scanning = false) {
  NearbyDevicesState state;
  for (const auto& d : devices) state.devices.insert_or_assign(d.ip, d);
  state.scanningNow = scanning;
  return state;
}

std::vector<std::string> fingerprints(const std::vector<DeviceRow>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.device.fingerprint);
  return out;
}

// The hidden-types mask has one bit per type, at the type's number: a type numbered 2 gives 4. The
// shift is done in 64 bits to match the mask.
constexpr std::int64_t bit(DeviceType type) {
  return std::int64_t{1} << static_cast<int>(type);
}

using List = std::vector<std::string>;

// The fields up to scanning are the input, the rest the expected result. The cases fill them by
// position, so a new field in the middle shifts the values after it.
struct RowCase {
  const char* name;
  std::vector<FavoriteDevice> trusted;
  std::vector<Device> nearby;
  std::int64_t mask = 0;
  bool hideUnpaired = false;
  bool canHost = true;
  bool scanning = false;
  List visible;
  List hidden;
  int visibleCount;
  bool placeholder;
};

// The expected order comes from positions in the trusted list: with t2 at 0 and t1 at 1, they lead
// and u1 and u2 follow. When x stands at 0 and again at 2, the later place wins and y at 1 comes
// first. This computer adds one to visibleCount when it can host and is not hidden, so one visible
// card gives 2. The placeholder shows during a scan or when that count is 0.
TEST(DeviceRows, TableOfCases) {
  const std::vector<RowCase> cases = {
      {"phones, Linux and unknown devices are never listed",
       {},
       {device("a", DeviceType::android), device("i", DeviceType::ios),
        device("l", DeviceType::linux), device("u", DeviceType::unknown), device("w")},
       0,
       false,
       false,
       false,
       {"w"},
       {},
       1,
       false},
      {"trusted by position, unpaired after them, nearby order kept among equals",
       {trusted("t2"), trusted("t1")},
       {device("u1"), device("t1"), device("u2", DeviceType::mac), device("t2")},
       0,
       false,
       false,
       false,
       {"t2", "t1", "u1", "u2"},
       {},
       4,
       false},
      {"the Mac bit hides Macs paired or not",
       {trusted("pm")},
       {device("pm", DeviceType::mac), device("um", DeviceType::mac), device("w")},
       bit(DeviceType::mac),
       false,
       false,
       false,
       {"w"},
       {"pm", "um"},
       1,
       false},
      {"hide unpaired moves computers without a record",
       {trusted("t")},
       {device("u"), device("t")},
       0,
       true,
       false,
       false,
       {"t"},
       {"u"},
       1,
       false},
      {"a record without pair id hides by its own flag, not by hide unpaired",
       {trusted("n", false, false), trusted("h", true, true)},
       {device("n"), device("h")},
       0,
       true,
       false,
       false,
       {"n"},
       {"h"},
       1,
       false},
      {"this device counts as visible: no placeholder without a scan",
       {},
       {},
       0,
       false,
       true,
       false,
       {},
       {},
       1,
       false},
      {"this device hidden: count 0 keeps the placeholder",
       {},
       {},
       bit(DeviceType::thisDevice),
       false,
       true,
       false,
       {},
       {},
       0,
       true},
      {"a scan shows the placeholder above a full list",
       {},
       {device("w")},
       0,
       false,
       true,
       true,
       {"w"},
       {},
       2,
       true},
      {"a later duplicate fingerprint decides the place",
       {trusted("x"), trusted("y"), trusted("x")},
       {device("x"), device("y")},
       0,
       false,
       false,
       false,
       {"y", "x"},
       {},
       2,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto nearby = nearbyOf(c.nearby, c.scanning);
    // The input holds pointers to the lists, so nearby has to be a named variable that outlives
    // the call.
    const auto rows = buildDeviceRows({&c.trusted, &nearby, c.mask, c.hideUnpaired, c.canHost});
    EXPECT_EQ(fingerprints(rows.visible), c.visible);
    EXPECT_EQ(fingerprints(rows.hidden), c.hidden);
    EXPECT_EQ(rows.visibleCount, c.visibleCount);
    EXPECT_EQ(rows.placeholderShown, c.placeholder);
  }
}

// One device for each kind of record: paired, trusted without a pair id, and none. The last gets a
// made-up record with an "unpaired_" id, filled from what the device announced. Hiding this
// computer moves only its own row.
TEST(DeviceRows, RecordsPairingAndThisRow) {
  const std::vector<FavoriteDevice> list = {trusted("p"), trusted("n", false)};
  auto named = device("u");
  named.deviceModel = "Desk";
  const auto nearby = nearbyOf({device("p"), device("n"), named});
  const auto rows = buildDeviceRows({&list, &nearby, bit(DeviceType::thisDevice), false, true});
  ASSERT_EQ(rows.visible.size(), 3u);
  EXPECT_TRUE(rows.visible[0].paired);
  EXPECT_EQ(rows.visible[0].record.displayName(), "trusted p");
  // Trusted without the peer's identifier: listed under its trusted name, yet unpaired.
  EXPECT_FALSE(rows.visible[1].paired);
  EXPECT_TRUE(rows.visible[1].trusted);
  EXPECT_EQ(rows.visible[1].record.displayName(), "trusted n");
  const auto& synthetic = rows.visible[2].record;
  EXPECT_EQ(synthetic.id, "unpaired_u");
  EXPECT_EQ(synthetic.alias, "announced u");
  EXPECT_EQ(synthetic.deviceModel, std::optional<std::string>("Desk"));
  EXPECT_FALSE(synthetic.pairId || synthetic.editedAlias);
  EXPECT_FALSE(rows.showThisRow);
  EXPECT_TRUE(rows.thisRowHidden);
  EXPECT_EQ(rows.hiddenTypes, std::vector<DeviceType>{DeviceType::thisDevice});
  // Without hosting there is no this-device row in either place.
  const auto guest = buildDeviceRows({&list, &nearby, 0, false, false});
  EXPECT_FALSE(guest.showThisRow || guest.thisRowHidden);
}

TEST(DeviceRows, HostingNeedsAMacOrWindowsComputer) {
  EXPECT_TRUE(thisDeviceCanHost(DeviceType::windows));
  EXPECT_TRUE(thisDeviceCanHost(DeviceType::mac));
  EXPECT_FALSE(thisDeviceCanHost(DeviceType::linux));
}

// Differs from the list rows in two ways: a phone is offered here, and a record without a pair id
// is enough to leave its device out, though its row counts as unpaired.
TEST(PairCandidates, AnyTypeWithoutATrustedRecord) {
  const std::vector<FavoriteDevice> list = {trusted("t"), trusted("n", false)};
  const auto nearby =
      nearbyOf({device("phone", DeviceType::android), device("t"), device("n"), device("w")});
  std::vector<std::string> offered;
  for (const auto& d : pairCandidates(nearby, list)) offered.push_back(d.fingerprint);
  EXPECT_EQ(offered, (List{"phone", "w"}));
  EXPECT_TRUE(pairCandidates(nearbyOf({device("t")}), list).empty());
}

// The part after the first colon is the port, and a further part is ignored, so "h:1:2" gives 1.
// An empty or non-numeric port falls back to the default. A number outside 1 to 65535 is kept but
// makes the address invalid, as does an empty host.
TEST(TypedAddress, TableOfCases) {
  constexpr std::int64_t kDefault = 41288;
  const struct {
    const char* text;
    std::string host;
    std::int64_t port;
    bool valid;
  } cases[] = {
      {"h", "h", kDefault, true},    {"h:9", "h", 9, true},
      {"h:x", "h", kDefault, true},  {"h:1:2", "h", 1, true},
      {"h:", "h", kDefault, true},   {"192.168.0.7: 8080 ", "192.168.0.7", 8080, true},
      {"h:0", "h", 0, false},        {"h:65536", "h", 65536, false},
      {"h:65535", "h", 65535, true}, {"h:-1", "h", -1, false},
      {":9", "", 9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto address = parseTypedAddress(c.text, kDefault);
    // Stops the test here, since the checks below dereference the result.
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->valid, c.valid);
  }
  // Empty text gives no address rather than an invalid one; submitAddress() ignores the first and
  // reports the second as failed.
  EXPECT_FALSE(parseTypedAddress("", kDefault).has_value());
}

TEST(FilterMenu, OffersTypesAndKeepsOtherBits) {
  EXPECT_EQ(offeredFilterTypes(false),
            (std::vector<DeviceType>{DeviceType::mac, DeviceType::windows}));
  EXPECT_EQ(offeredFilterTypes(true).back(), DeviceType::thisDevice);
  // A hidden phone type that the menu does not offer survives toggles of the others.
  auto hidden = toggledHiddenType({DeviceType::android}, DeviceType::mac);
  // A type toggled on goes to the end of the list, and toggling it again removes just that one.
  EXPECT_EQ(hidden, (std::vector<DeviceType>{DeviceType::android, DeviceType::mac}));
  hidden = toggledHiddenType(hidden, DeviceType::mac);
  EXPECT_EQ(hidden, std::vector<DeviceType>{DeviceType::android});
}

// The drop position is counted with the dragged row still in its old place. Moving down therefore
// loses one, from 3 to 2, while moving up keeps the position as it is.
TEST(ReorderRule, DropPositionCountsTheDraggedRow) {
  EXPECT_EQ(finalDropIndex(0, 3), 2);  // the first of three dropped after the third
  EXPECT_EQ(finalDropIndex(2, 0), 0);  // the third dropped on top
  EXPECT_EQ(finalDropIndex(1, 1), 1);
}

}  // namespace
}  // namespace qv::screens
