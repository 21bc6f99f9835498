// The records themselves: round trips of every record, and the rules particular to some.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "records/server_state.hpp"
#include "records/tests/support/sample_records.hpp"

namespace qv {
namespace {

// Sends a record through the object form and the text form and expects an equal record with an
// equal hash. T needs only the codec functions and equality, so one template serves all the
// records.
template <class T>
void expectRoundTrip(const T& record) {
  // Adds the record's text to any failure reported below; without it, a failure would not show
  // which record was being checked.
  SCOPED_TRACE(toText(record));
  const boost::json::object map = toMap(record);
  // One key for each member: a null field has to be written as null and not left out, and two
  // members sharing a key would make the count too small.
  EXPECT_EQ(map.size(), boost::mp11::mp_size<detail::Members<T>>::value);
  const T fromObject = fromMap<T>(map);
  EXPECT_EQ(fromObject, record);
  EXPECT_EQ(recordHash(fromObject), recordHash(record));
  const T fromText = fromJson<T>(toJson(record));
  EXPECT_EQ(fromText, record);
  // Compares the written text as well, which would show a difference that record equality
  // overlooks.
  EXPECT_EQ(toJson(fromText), toJson(record));
}

TEST(Records, EveryRecordSurvivesJsonUnchanged) {
  // all() returns a tuple; std::apply unpacks it and the comma fold runs the check on each element
  // in turn, so a sample added to the tuple is covered without a change here. Other tests fetch
  // samples with std::get by type, which compiles only while that type occurs once in the tuple.
  std::apply([](const auto&... record) { (expectRoundTrip(record), ...); }, testing_samples::all());
}

TEST(Records, RecordIdsAreTheTypeNames) {
  // The id is the bare type name, without the namespace.
  EXPECT_EQ(recordId<FavoriteDevice>(), "FavoriteDevice");
  EXPECT_EQ(recordId<FileEntryDto>(), "FileEntryDto");
  EXPECT_EQ(recordId<ServerState>(), "ServerState");
}

TEST(Records, DeviceTextForm) {
  EXPECT_EQ(toText(testing_samples::device()),
            "Device(ip: 192.168.1.20, port: 41288, fingerprint: "
            "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567, alias: Office, deviceModel: null, "
            "deviceType: DeviceType.windows)");
}

// record selects the type by name in the test body, because cases for different record types share
// one parameter list.
struct RequiredCase {
  std::string record;
  std::string json;
  std::string failingKey;  // empty: decodes
};

// Gives the error path, or no value when decoding succeeds, so the caller can tell success from
// failure without handling exceptions. Any other exception type passes through and fails the test.
template <class T>
std::optional<std::vector<std::string>> failurePath(const std::string& json) {
  try {
    fromJson<T>(json);
    return std::nullopt;
  } catch (const RecordCodecError& error) {
    return error.path();
  }
}

class RequiredKeys : public testing::TestWithParam<RequiredCase> {};

TEST_P(RequiredKeys, MissingRequiredKeysFailByName) {
  const auto& c = GetParam();
  std::optional<std::vector<std::string>> path;
  // Turns the run-time name into a template argument. A record newly used in requiredCases() needs
  // its own line here: a name that matches none leaves path empty, which reads as a successful
  // decode.
  if (c.record == "Device") path = failurePath<Device>(c.json);
  if (c.record == "FavoriteDevice") path = failurePath<FavoriteDevice>(c.json);
  if (c.record == "RegisterDto") path = failurePath<RegisterDto>(c.json);
  if (c.record == "PairDto") path = failurePath<PairDto>(c.json);
  if (c.failingKey.empty()) {
    EXPECT_FALSE(path) << c.json;
  } else {
    // Ends the test when decoding unexpectedly succeeded, since the next lines read through the
    // optional.
    ASSERT_TRUE(path) << c.json;
    // Only the first and last steps are compared, so a fault in a nested record fits as well: for
    // a PairDto whose info lacks its fingerprint, the path starts with PairDto and ends with
    // fingerprint.
    EXPECT_EQ(path->front(), c.record);
    EXPECT_EQ(path->back(), c.failingKey);
  }
}

// The lists have no braces so that callers can append fields or drop one before closing the
// object. Values must not contain commas, because without() takes the next comma as the end of a
// pair.
constexpr const char* kDevice =
    R"("ip":"1.2.3.4","port":1,"fingerprint":"f","alias":"a","deviceType":"mac")";
constexpr const char* kFavorite =
    R"("id":"i","fingerprint":"f","ip":"1.2.3.4","port":1,"alias":"a","deviceType":"mac")";
constexpr const char* kRegister = R"("alias":"a","fingerprint":"f","version":"L10")";

// From kRegister, dropping alias removes the pair together with the comma after it. The key must
// be present: otherwise at is npos and erase throws std::out_of_range.
std::string without(std::string fields, const std::string& key) {
  // Drops one "key":value pair of a flat, comma-separated field list.
  const auto at = fields.find("\"" + key + "\"");
  const auto end = fields.find(',', at);
  fields.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
  // Dropping the last pair, such as version, leaves the comma before it, which would make the JSON
  // invalid.
  if (!fields.empty() && fields.back() == ',') fields.pop_back();
  return "{" + fields + "}";
}

// Each record decodes once with its required keys complete, then fails once for each key taken
// away. The complete case matters: it shows that the later failures come from the missing key and
// not from the rest of the list.
std::vector<RequiredCase> requiredCases() {
  std::vector<RequiredCase> cases;
  // Without "deviceModel", which may be null.
  cases.push_back({"Device", std::string("{") + kDevice + "}", ""});
  for (const char* key : {"ip", "port", "fingerprint", "alias", "deviceType"}) {
    cases.push_back({"Device", without(kDevice, key), key});
  }
  cases.push_back({"FavoriteDevice", std::string("{") + kFavorite + "}", ""});
  for (const char* key : {"id", "fingerprint", "ip", "port", "alias", "deviceType"}) {
    cases.push_back({"FavoriteDevice", without(kFavorite, key), key});
  }
  cases.push_back({"RegisterDto", std::string("{") + kRegister + "}", ""});
  for (const char* key : {"alias", "fingerprint", "version"}) {
    cases.push_back({"RegisterDto", without(kRegister, key), key});
  }
  // Three PairDto cases: info absent, info present but incomplete, and info complete with pairId
  // absent. The incomplete info lacks version too, yet fingerprint is the key expected in the
  // error.
  cases.push_back({"PairDto", R"({"pairId":"p"})", "info"});
  cases.push_back(
      {"PairDto", std::string(R"({"info":{"alias":"a"},"pairId":"p"})"), "fingerprint"});
  cases.push_back({"PairDto", std::string(R"({"info":{)") + kRegister + "}}", "pairId"});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Records, RequiredKeys, testing::ValuesIn(requiredCases()));

TEST(Records, FavoriteDeviceStoredBeforeTheRightsExistedGetsTheirDefaults) {
  // The first round leaves the three keys out, the second gives them as null; both must end in the
  // same defaults.
  for (const std::string extra : {"", R"(,"allowRead":null,"allowWrite":null,"hideDevice":null)"}) {
    const auto device = fromJson<FavoriteDevice>(std::string("{") + kFavorite + extra + "}");
    EXPECT_TRUE(device.allowRead);
    EXPECT_TRUE(device.allowWrite);
    EXPECT_FALSE(device.hideDevice);
    EXPECT_EQ(device.pairId, std::nullopt);
    EXPECT_EQ(device.editedAlias, std::nullopt);
  }
}

TEST(Records, RegisterDtoOptionalFieldsAndUnknownDeviceType) {
  const auto bare = fromJson<RegisterDto>(std::string("{") + kRegister + "}");
  // An absent device type stays empty, while an unrecognised one below becomes
  // DeviceType::unknown. The two must remain distinguishable.
  EXPECT_EQ(bare.deviceType, std::nullopt);
  EXPECT_EQ(bare.deviceModel, std::nullopt);
  EXPECT_EQ(bare.port, std::nullopt);
  const auto toaster =
      fromJson<RegisterDto>(std::string("{") + kRegister + R"(,"deviceType":"toaster"})");
  EXPECT_EQ(toaster.deviceType, DeviceType::unknown);
  // A null optional field is written as JSON null and reads back equal.
  const auto map = toMap(bare);
  ASSERT_TRUE(map.contains("port"));
  EXPECT_TRUE(map.at("port").is_null());
  EXPECT_EQ(fromMap<RegisterDto>(map), bare);
}

TEST(Records, RecentFileEntryRejectsUnknownActionAndDirection) {
  // Starts from a valid entry, so the single key replaced in each round is the only possible
  // reason for the error.
  auto map = toMap(std::get<RecentFileEntry>(testing_samples::all()));
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"action", "copy"}, {"action", "Delete"}, {"direction", "sideways"}}) {
    auto changed = map;
    changed[key] = value;
    try {
      fromMap<RecentFileEntry>(changed);
      FAIL() << key << " " << value;
    } catch (const RecordCodecError& error) {
      EXPECT_EQ(error.path(), (std::vector<std::string>{"RecentFileEntry", key}));
      // The cause must quote the rejected value, so that the message shows what was received.
      EXPECT_NE(error.cause().find("\"" + value + "\""), std::string::npos) << error.what();
    }
  }
  // "Delete" was rejected above and "delete" is accepted, so names match by case. The enumerator
  // is spelled delete_ because delete is a C++ keyword.
  map["action"] = "delete";
  EXPECT_EQ(fromMap<RecentFileEntry>(map).action, RecentFileAction::delete_);
}

TEST(Records, CopyWithKeepsClearsAndReplaces) {
  const auto original = std::get<FavoriteDevice>(testing_samples::all());
  // A field left out of the braces keeps its value, as editedAlias does here; std::nullopt clears
  // a field that may be null, as with pairId.
  const auto cleared = original.copyWith({.port = std::nullopt, .pairId = std::nullopt});
  EXPECT_EQ(cleared.port, original.port);  // null for a field that may not be null keeps it
  EXPECT_EQ(cleared.pairId, std::nullopt);
  EXPECT_EQ(cleared.editedAlias, original.editedAlias);
  EXPECT_EQ(original.pairId, "their-id");  // the source is unchanged
  const auto changed = original.copyWith({.port = 5, .editedAlias = "Kitchen"});
  EXPECT_EQ(changed.port, 5);
  EXPECT_EQ(changed.editedAlias, "Kitchen");
  EXPECT_EQ(original.copyWith({}), original);

  // Sets a bookmark first, because the sample has none and clearing an empty field would prove
  // nothing.
  const auto root = std::get<SharedRoot>(testing_samples::all()).copyWith({.macBookmark = "bm"});
  EXPECT_EQ(root.copyWith({.macBookmark = std::nullopt}).macBookmark, std::nullopt);
  const auto entry = std::get<RecentFileEntry>(testing_samples::all());
  EXPECT_EQ(entry.copyWith({.count = 4, .sizeBytes = std::nullopt}).sizeBytes, std::nullopt);
}

TEST(Records, DisplayNamePrefersTheEditedAlias) {
  auto device = std::get<FavoriteDevice>(testing_samples::all());
  EXPECT_EQ(device.displayName(), "My phone");
  EXPECT_EQ(device.copyWith({.editedAlias = std::nullopt}).displayName(), "Phone");
}

// The address set compares by content; the device map keeps the order in which the devices
// were listed, which is what the screens show, so another order is another state.
TEST(Records, NearbyStatesCompareAddressesByContentAndDevicesInOrder) {
  const Device a = testing_samples::device();
  // Differs from a only in its address, which is also its key in the device map.
  const Device b = a.copyWith({.ip = "192.168.1.21"});
  NearbyDevicesState first;
  first.runningIps.insert("10.0.0.1");
  first.runningIps.insert("10.0.0.2");
  // b (.21) goes in before a (.20), against sorted order, so a map that sorted its keys could not
  // pass the order check at the end.
  first.devices.emplace(b.ip, b);
  first.devices.emplace(a.ip, a);
  NearbyDevicesState second = first;
  second.runningIps = {"10.0.0.2", "10.0.0.1"};
  EXPECT_EQ(first, second);
  EXPECT_EQ(recordHash(first), recordHash(second));
  // Erasing b and inserting it again moves it to the end: second now lists a, b while first lists
  // b, a, with the same contents.
  second.devices.erase(b.ip);
  second.devices.emplace(b.ip, b);
  EXPECT_NE(first, second);
  EXPECT_NE(first, second.copyWith({.scanningNow = true}));
  // discoverable is true by default, so naming it changes nothing.
  EXPECT_EQ(NearbyDevicesState{}, (NearbyDevicesState{.discoverable = true}));

  // JSON carries the devices in list order, and decoding keeps it.
  const auto decoded = fromJson<NearbyDevicesState>(toJson(first));
  EXPECT_EQ(decoded, first);
  std::vector<std::string> order;
  for (const auto& [ip, device] : decoded.devices) order.push_back(ip);
  EXPECT_EQ(order, (std::vector<std::string>{b.ip, a.ip}));
}

TEST(Records, SharedRootHasItsOwnTextFormOnlyAtTheTop) {
  const auto root = std::get<SharedRoot>(testing_samples::all());
  // The record's own form leads with the display name and leaves out the id; toRecordText still
  // gives the general form with every field.
  EXPECT_EQ(toText(root),
            "Photos(localPath: /home/me/Photos, createdAt: 2024-05-01 08:30:00.250123Z)");
  EXPECT_EQ(toRecordText(root),
            "SharedRoot(id: root-1, displayName: Photos, localPath: /home/me/Photos, createdAt: "
            "2024-05-01 08:30:00.250123Z, macBookmark: null)");
}

TEST(Records, SecretsStayOutOfTextForms) {
  const auto all = testing_samples::all();
  const auto favorite = toText(std::get<FavoriteDevice>(all));
  EXPECT_EQ(favorite.find("their-id"), std::string::npos);
  EXPECT_EQ(favorite.find("id-1"), std::string::npos);
  // The field name stays visible and only its value is replaced, so a reader can see that a pair
  // id is set.
  EXPECT_NE(favorite.find("pairId: ***"), std::string::npos);
  EXPECT_EQ(toText(std::get<StoredSecurityContext>(all)),
            "StoredSecurityContext(privateKey: ***, certificate: MIIC, certificateHash: ab)");
  // The mask also applies to a record nested inside a map.
  EXPECT_EQ(toText(std::get<PrepareUploadResponseDto>(all)),
            "PrepareUploadResponseDto(sessionId: s, files: {1: PreparedUploadFileDto(token: ***, "
            "targetName: x (1).bin)})");
  EXPECT_EQ(toText(DeleteEntryRequestDto{.pairId = "p", .rootId = "r", .path = "a"}),
            "DeleteEntryRequestDto(pairId: ***, rootId: r, path: a, permanentRetryToken: null, "
            "mode: null)");
  // The secrets still travel in JSON.
  EXPECT_EQ(toMap(std::get<FavoriteDevice>(all)).at("pairId"), "their-id");
}

// Needs no members: the test only compares which object a handle points to.
struct FakeServer : ServerHandle {};
// Drops the answer it is given; both send and close just mark the channel closed.
struct FakeChannel : PairResponseHandler {
  bool isClosed() const override { return closed; }
  void send(bool) override { closed = true; }
  void close() override { closed = true; }
  bool closed = false;
};

TEST(Records, ServerStateComparesHandlesByIdentityAndDoesNotEncode) {
  const auto server = std::make_shared<FakeServer>();
  const ServerState running{.httpServer = server, .alias = "Office", .port = 41288};
  const auto pending = running.copyWith(
      {.pairFingerprint = "f", .pairResponseHandler = std::make_shared<FakeChannel>()});
  EXPECT_EQ(running, (ServerState{.httpServer = server, .alias = "Office", .port = 41288}));
  // The new server has the same contents but is another object, so the states differ: handles
  // compare by pointer.
  EXPECT_NE(running, running.copyWith({.httpServer = std::make_shared<FakeServer>()}));
  EXPECT_NE(running, pending);
  // A handle is cleared with nullptr, where an optional field takes std::nullopt.
  const auto cleared =
      pending.copyWith({.pairFingerprint = std::nullopt, .pairResponseHandler = nullptr});
  EXPECT_EQ(cleared, running);
  EXPECT_EQ(recordHash(cleared), recordHash(running));
  // A handle prints its declared type, not FakeServer or an address, so the text is the same on
  // each run.
  EXPECT_EQ(toText(running),
            "ServerState(httpServer: Instance of ServerHandle, alias: Office, port: 41288, "
            "pairFingerprint: null, pairResponseHandler: null)");
  try {
    // A live handle has no JSON form, so encoding stops at httpServer and reports that field.
    toMap(running);
    FAIL();
  } catch (const RecordCodecError& error) {
    EXPECT_EQ(error.operation(), CodecOperation::encode);
    EXPECT_EQ(error.path(), (std::vector<std::string>{"ServerState", "httpServer"}));
  }
  // Null handles encode as null.
  EXPECT_TRUE(toMap(ServerState{.alias = "a"}).at("httpServer").is_null());
  // Even an empty object is refused for a handle, since no server can be rebuilt from JSON.
  EXPECT_THROW(fromJson<ServerState>(R"({"httpServer":{},"alias":"a","port":1})"),
               RecordCodecError);
}

}  // namespace
}  // namespace qv
