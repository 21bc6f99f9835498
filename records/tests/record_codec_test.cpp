// The record conventions, shown on small records of every field kind.

#include "records/record_codec.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>
#include <unordered_set>

#include "records/enums.hpp"

namespace qv {

// Every scalar kind, all nullable, so one key at a time can be tried.
struct Scalars {
  std::optional<std::string> text;
  std::optional<std::int64_t> whole;
  std::optional<double> real;
  std::optional<bool> flag;
  std::optional<DateTime> when;
  std::optional<DeviceType> type;
  std::optional<RecentFileDirection> direction;
};
// Field order here is also the order of the text form. scalars() below spells out the same seven
// names in the same order, so a field added or moved here must be added or moved there.
QV_RECORD(Scalars, text, whole, real, flag, when, type, direction)

struct Inner {
  std::string name;
  // Listed in QV_RECORD_DEFAULTS, so {"name":"x"} decodes to a file. name has no such entry, so an
  // Inner without it fails to decode.
  FileEntryKind kind = FileEntryKind::file;
};
QV_RECORD(Inner, name, kind)
QV_RECORD_DEFAULTS(Inner, kind)

struct Outer {
  std::string id;
  std::vector<Inner> items;
  std::set<std::string> tags;
  std::map<std::string, Inner> byName;
  // Optional, so an absent key is accepted without a default entry. A value that is present must
  // still be an object: "extra":"x" fails at Outer, extra.
  std::optional<Inner> extra;
  // A JSON number must fit 32 bits: 3000000000 is above 2147483647 and is rejected with the path
  // Outer, small, not wrapped to another number.
  std::int32_t small = 0;
  bool enabled = true;
};
// The keys of toJson and the fields of toText follow this order. The tests below compare whole
// strings, so reordering the names changes their expected texts.
QV_RECORD(Outer, id, items, tags, byName, extra, small, enabled)
QV_RECORD_DEFAULTS(Outer, small, enabled)

namespace {

// Empty text can stand for failure because a decoded Scalars always prints at least its name and
// brackets, never an empty string.
struct DecodeCase {
  std::string json;
  std::string text;  // expected text form; empty when decoding must fail
};

class ScalarDecode : public testing::TestWithParam<DecodeCase> {};

// Comparing the text of the whole record checks the converted value and also that the other six
// fields stayed null. The input is streamed into the assertions so that a failing case shows its
// JSON.
TEST_P(ScalarDecode, ConvertsOrFails) {
  const auto& c = GetParam();
  if (c.text.empty()) {
    EXPECT_THROW(fromJson<Scalars>(c.json), RecordCodecError) << c.json;
  } else {
    EXPECT_EQ(toText(fromJson<Scalars>(c.json)), c.text) << c.json;
  }
}

// Builds the expected text of a Scalars with one field set. scalars("whole", "2") gives
// "Scalars(text: null, whole: 2, real: null, " and so on to direction. A name that matches no
// field, such as the empty one, leaves all seven null.
std::string scalars(std::string_view field, std::string_view value) {
  std::string out = "Scalars(";
  for (std::string_view name : {"text", "whole", "real", "flag", "when", "type", "direction"}) {
    // The separator is written before each name except text, which therefore has to stay first in
    // the list.
    if (name != "text") out += ", ";
    out += name;
    out += ": ";
    out += name == field ? value : "null";
  }
  return out + ")";
}

// Raw strings keep the JSON quotes readable. Among the less obvious cases, 18446744073709551615 is
// a valid JSON number but lies above the 64-bit signed maximum 9223372036854775807, so it fails,
// while that maximum itself decodes exactly. 10:30 at +02:00 prints as 08:30 in UTC with all six
// fraction digits kept. 30 February has the right shape but is no real day, so it fails.
INSTANTIATE_TEST_SUITE_P(
    Conversions, ScalarDecode,
    testing::Values(
        // Absent and null alike; unknown keys ignored.
        DecodeCase{R"({})", scalars("", "")},
        DecodeCase{R"({"text":null,"whole":null,"other":[1,2]})", scalars("", "")},
        // Text: strings unchanged, other values in their text form.
        DecodeCase{R"({"text":"a b"})", scalars("text", "a b")},
        DecodeCase{R"({"text":5})", scalars("text", "5")},
        DecodeCase{R"({"text":1.5})", scalars("text", "1.5")},
        DecodeCase{R"({"text":true})", scalars("text", "true")},
        DecodeCase{R"({"text":{"a":1}})", scalars("text", R"({"a":1})")},
        // Whole numbers: numbers made whole (towards zero), numeric strings parsed.
        DecodeCase{R"({"whole":41288})", scalars("whole", "41288")},
        DecodeCase{R"({"whole":"41288"})", scalars("whole", "41288")},
        DecodeCase{R"({"whole":" -7 "})", scalars("whole", "-7")},
        DecodeCase{R"({"whole":2.9})", scalars("whole", "2")},
        DecodeCase{R"({"whole":-2.9})", scalars("whole", "-2")},
        DecodeCase{R"({"whole":"2.5"})", scalars("whole", "2")},
        DecodeCase{R"({"whole":9223372036854775807})", scalars("whole", "9223372036854775807")},
        DecodeCase{R"({"whole":"abc"})", ""}, DecodeCase{R"({"whole":"12abc"})", ""},
        DecodeCase{R"({"whole":""})", ""}, DecodeCase{R"({"whole":"nan"})", ""},
        DecodeCase{R"({"whole":1e300})", ""}, DecodeCase{R"({"whole":"1e300"})", ""},
        DecodeCase{R"({"whole":18446744073709551615})", ""},
        DecodeCase{R"({"whole":"99999999999999999999"})", ""}, DecodeCase{R"({"whole":true})", ""},
        DecodeCase{R"({"whole":[1]})", ""},
        // Real numbers.
        DecodeCase{R"({"real":2})", scalars("real", "2")},
        DecodeCase{R"({"real":"2.5"})", scalars("real", "2.5")},
        DecodeCase{R"({"real":"inf"})", ""}, DecodeCase{R"({"real":"x"})", ""},
        DecodeCase{R"({"real":false})", ""},
        // Booleans: numbers are true unless 0, anything else only as the text true.
        DecodeCase{R"({"flag":true})", scalars("flag", "true")},
        DecodeCase{R"({"flag":1})", scalars("flag", "true")},
        DecodeCase{R"({"flag":0.5})", scalars("flag", "true")},
        DecodeCase{R"({"flag":0})", scalars("flag", "false")},
        DecodeCase{R"({"flag":"true"})", scalars("flag", "true")},
        DecodeCase{R"({"flag":"yes"})", scalars("flag", "false")},
        DecodeCase{R"({"flag":"TRUE"})", scalars("flag", "false")},
        DecodeCase{R"({"flag":"1"})", scalars("flag", "false")},
        DecodeCase{R"({"flag":[true]})", scalars("flag", "false")},
        // Dates: ISO text with a zone is UTC.
        DecodeCase{R"({"when":"2024-05-01T08:30:00.250Z"})",
                   scalars("when", "2024-05-01 08:30:00.250Z")},
        DecodeCase{R"({"when":"2024-05-01T10:30:00.250123+02:00"})",
                   scalars("when", "2024-05-01 08:30:00.250123Z")},
        DecodeCase{R"({"when":"2024-02-30T00:00:00Z"})", ""},
        DecodeCase{R"({"when":"yesterday"})", ""}, DecodeCase{R"({"when":true})", ""},
        DecodeCase{R"({"when":1e30})", ""},
        // Enumerations: DeviceType falls back, RecentFileDirection does not.
        DecodeCase{R"({"type":"windows"})", scalars("type", "DeviceType.windows")},
        DecodeCase{R"({"type":"Windows"})", scalars("type", "DeviceType.unknown")},
        DecodeCase{R"({"type":"toaster"})", scalars("type", "DeviceType.unknown")},
        DecodeCase{R"({"type":3})", scalars("type", "DeviceType.unknown")},
        DecodeCase{R"({"type":false})", scalars("type", "DeviceType.unknown")},
        DecodeCase{R"({"direction":"local"})", scalars("direction", "RecentFileDirection.local")},
        DecodeCase{R"({"direction":"Local"})", ""}, DecodeCase{R"({"direction":2})", ""}));

TEST(RecordCodec, DatesFromMillisecondsDenoteTheSameInstant) {
  const auto fromNumber = fromJson<Scalars>(R"({"when":1714552200250})");
  const auto fromText = fromJson<Scalars>(R"({"when":"2024-05-01T08:30:00.250Z"})");
  // Stops the test here if either date is missing, since the lines below dereference both
  // optionals.
  ASSERT_TRUE(fromNumber.when && fromText.when);
  EXPECT_FALSE(fromNumber.when->isUtc());  // numbers are read as local time
  // One date is local and the other UTC, yet they are equal: comparison looks at the instant and
  // not at the zone flag.
  EXPECT_EQ(*fromNumber.when, *fromText.when);
  // Written back as UTC text, and read again as the same instant, now in UTC.
  const auto map = toMap(fromNumber);
  EXPECT_EQ(map.at("when"), "2024-05-01T08:30:00.250Z");
  const auto again = fromMap<Scalars>(map);
  EXPECT_TRUE(again.when->isUtc());
  // Holds although the date in fromNumber is local and the one in again is UTC, so record equality
  // follows the instant as well.
  EXPECT_EQ(again, fromNumber);
}

// path lists the steps from the record's type name down to the fault: field names and map keys as
// they are, list and set positions in square brackets counted from 0.
struct FailureCase {
  std::string json;
  std::vector<std::string> path;
};

class OuterFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(OuterFailure, NamesThePathOutermostFirst) {
  const auto& c = GetParam();
  try {
    fromJson<Outer>(c.json);
    // Reached only when decoding succeeds. FAIL() records the failure and returns from the test;
    // it does not throw, so the handler below is not involved.
    FAIL() << "decoded " << c.json;
  } catch (const RecordCodecError& error) {
    EXPECT_EQ(error.operation(), CodecOperation::decode);
    EXPECT_EQ(error.path(), c.path) << error.what();
    // The wording of the cause is left open here; a later test fixes it for a missing key.
    EXPECT_FALSE(error.cause().empty());
  }
}

// The object inputs each carry a single fault, so the path can point to nothing else. In the items
// case, {"name":"x"} passes because kind has a default, and {"kind":"file"} then fails at [1],
// name. An array in place of the record, cut-off JSON and empty input fail before a field is
// reached, which leaves just the type name.
INSTANTIATE_TEST_SUITE_P(
    Paths, OuterFailure,
    testing::Values(
        FailureCase{R"({"items":[],"tags":[],"byName":{}})", {"Outer", "id"}},
        FailureCase{R"({"id":null,"items":[],"tags":[],"byName":{}})", {"Outer", "id"}},
        FailureCase{R"({"id":"a","items":{},"tags":[],"byName":{}})", {"Outer", "items"}},
        FailureCase{R"({"id":"a","items":[{"name":"x"},{"kind":"file"}],"tags":[],"byName":{}})",
                    {"Outer", "items", "[1]", "name"}},
        FailureCase{R"({"id":"a","items":[5],"tags":[],"byName":{}})", {"Outer", "items", "[0]"}},
        FailureCase{R"({"id":"a","items":[],"tags":[null],"byName":{}})", {"Outer", "tags", "[0]"}},
        FailureCase{R"({"id":"a","items":[],"tags":[],"byName":{"k":{"kind":"file"}}})",
                    {"Outer", "byName", "k", "name"}},
        FailureCase{R"({"id":"a","items":[],"tags":[],"byName":{"k":5}})",
                    {"Outer", "byName", "k"}},
        FailureCase{R"({"id":"a","items":[],"tags":[],"byName":{},"extra":"x"})",
                    {"Outer", "extra"}},
        FailureCase{R"({"id":"a","items":[],"tags":[],"byName":{},"small":3000000000})",
                    {"Outer", "small"}},
        FailureCase{R"([1,2])", {"Outer"}}, FailureCase{R"({"id":)", {"Outer"}},
        FailureCase{"", {"Outer"}}));

TEST(RecordCodec, ErrorTextNamesOperationPathAndCause) {
  try {
    fromJson<Outer>(R"({"id":"a","items":[{"name":"x"},{"kind":"file"}],"tags":[],"byName":{}})");
    FAIL();
  } catch (const RecordCodecError& error) {
    // Names are joined with dots, but a position attaches directly to the name before it: items
    // and [1] become items[1].
    EXPECT_EQ(error.pathText(), "Outer.items[1].name");
    // what() returns a character pointer, so the contents need EXPECT_STREQ; EXPECT_EQ would
    // compare addresses.
    EXPECT_STREQ(error.what(), "Cannot decode Outer.items[1].name: key \"name\" is missing");
  }
}

TEST(RecordCodec, QuotedOutsideTextIsBoundedAndEscaped) {
  const std::string noisy = "\n" + std::string(500, 'x');
  try {
    // direction has no fallback, so this unknown name must be rejected. Serializing through
    // Boost.JSON escapes the line break; pasted in raw it would make the JSON itself invalid, and
    // the test would no longer reach the enumeration.
    fromJson<Scalars>(boost::json::serialize(boost::json::object{{"direction", noisy}}));
    FAIL();
  } catch (const RecordCodecError& error) {
    EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    // The rejected text is 501 characters long, so a cause that quoted it whole could not pass.
    EXPECT_LT(error.cause().size(), 120u);
  }
}

TEST(RecordCodec, EncodesEveryKeyInTableOrderWithNulls) {
  // tags is given as b, a but comes out as a, b, because std::set keeps its elements sorted.
  // extra, small and enabled are not set here and must still appear in the output.
  const Outer value{.id = "a",
                    .items = {{"x", FileEntryKind::directory}},
                    .tags = {"b", "a"},
                    .byName = {{"k", {"y", FileEntryKind::file}}}};
  EXPECT_EQ(toJson(value),
            R"({"id":"a","items":[{"name":"x","kind":"directory"}],"tags":["a","b"],)"
            R"("byName":{"k":{"name":"y","kind":"file"}},"extra":null,"small":0,"enabled":true})");
  EXPECT_EQ(fromJson<Outer>(toJson(value)), value);
  // In the text form lists stand in round brackets, sets and maps in braces, strings go without
  // quotes, and enumerators carry their type name.
  EXPECT_EQ(toText(value),
            "Outer(id: a, items: (Inner(name: x, kind: FileEntryKind.directory)), tags: {a, b}, "
            "byName: {k: Inner(name: y, kind: FileEntryKind.file)}, extra: null, small: 0, "
            "enabled: true)");
}

TEST(RecordCodec, DefaultsApplyToAbsentAndNullKeys) {
  // The first input lacks the key and the second holds an explicit null; both must give the
  // default true.
  for (const char* json : {R"({"id":"a","items":[],"tags":[],"byName":{}})",
                           R"({"id":"a","items":[],"tags":[],"byName":{},"enabled":null})"}) {
    EXPECT_TRUE(fromJson<Outer>(json).enabled) << json;
  }
  // An explicit false must survive: the default replaces only an absent or null value.
  EXPECT_FALSE(
      fromJson<Outer>(R"({"id":"a","items":[],"tags":[],"byName":{},"enabled":false})").enabled);
}

TEST(RecordCodec, SetsDropRepeatsAndCompareByMembership) {
  const auto a = fromJson<Outer>(R"({"id":"a","items":[],"tags":["x","y","x"],"byName":{}})");
  const auto b = fromJson<Outer>(R"({"id":"a","items":[],"tags":["y","x"],"byName":{}})");
  EXPECT_EQ(a.tags.size(), 2u);
  EXPECT_EQ(a, b);
  // Equal records must hash alike, or unordered containers would treat them as different keys.
  EXPECT_EQ(recordHash(a), recordHash(b));
}

TEST(RecordCodec, ListsCompareInOrder) {
  const Outer a{.id = "a", .items = {{"x"}, {"y"}}};
  const Outer b{.id = "a", .items = {{"y"}, {"x"}}};
  EXPECT_NE(a, b);
  // Hashes of unequal values may collide in general; this pins down that item order takes part in
  // the hash.
  EXPECT_NE(recordHash(a), recordHash(b));
}

TEST(RecordCodec, EqualityAndHashAgreeOnEveryField) {
  const Outer base{.id = "a", .items = {{"x"}}, .tags = {"t"}, .byName = {{"k", {"v"}}}};
  std::vector<Outer> variants = {base};
  // Starts from a fresh copy of base each time, so every variant differs from base in exactly one
  // field.
  auto vary = [&](auto change) {
    Outer copy = base;
    change(copy);
    variants.push_back(copy);
  };
  vary([](Outer& o) { o.id = "b"; });
  vary([](Outer& o) { o.items[0].kind = FileEntryKind::directory; });
  vary([](Outer& o) { o.tags.insert("u"); });
  // "k" already exists in base, so this changes the nested name and adds no entry.
  vary([](Outer& o) { o.byName["k"].name = "w"; });
  vary([](Outer& o) { o.extra = Inner{"e"}; });
  vary([](Outer& o) { o.small = 1; });
  vary([](Outer& o) { o.enabled = false; });
  // Base and seven variants make eight records. If equality ignored a field, the variant changing
  // that field would merge with base and the set would be smaller.
  std::unordered_set<Outer> set(variants.begin(), variants.end());
  EXPECT_EQ(set.size(), variants.size());
  for (const auto& v : variants) {
    // Outer(v) is a separate object, so equality and hash have to come from the contents and not
    // from the address.
    EXPECT_EQ(v, Outer(v));
    EXPECT_EQ(recordHash(v), recordHash(Outer(v)));
    EXPECT_EQ(set.count(v), 1u);
  }
}

TEST(RecordCodec, JsonConversionsTakeRecords) {
  const Inner inner{"x", FileEntryKind::directory};
  const boost::json::value value = boost::json::value_from(inner);
  EXPECT_EQ(boost::json::serialize(value), R"({"name":"x","kind":"directory"})");
  EXPECT_EQ(boost::json::value_to<Inner>(value), inner);
  // A number is no record. The failure arrives as the codec's own exception type even when the
  // call goes through Boost.JSON.
  EXPECT_THROW(boost::json::value_to<Inner>(boost::json::value(1)), RecordCodecError);
}

TEST(RecordCodec, NonFiniteRealsDoNotEncode) {
  // JSON has no notation for infinity, so encoding has to fail and name the field.
  const Scalars value{.real = std::numeric_limits<double>::infinity()};
  try {
    toMap(value);
    FAIL();
  } catch (const RecordCodecError& error) {
    EXPECT_EQ(error.operation(), CodecOperation::encode);
    EXPECT_EQ(error.path(), (std::vector<std::string>{"Scalars", "real"}));
  }
}

// toJson(value) and serializing the tree from toMap must agree byte for byte, so a change to
// escaping or number formatting in one has to be matched in the other.
TEST(RecordCodec, DirectJsonTextIsTheTreeText) {
  std::string everyByte;
  // Counts in an int because a char could not hold the end value 256. Zero is left out here and
  // covered by the string with an embedded zero byte below. The bytes from 128 up do not form
  // valid UTF-8 in this order, so malformed text is compared too.
  for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
  // The explicit length 10 in the last sample is needed: built from the bare literal, the string
  // would end at the zero byte, after "nul". Inside this test the variable hides the function
  // scalars().
  const std::vector<Scalars> scalars = {
      {},
      {.text = everyByte,
       .whole = std::numeric_limits<std::int64_t>::min(),
       .real = -0.5,
       .flag = false,
       .when = DateTime::fromMilliseconds(1, true),
       .type = DeviceType::windows,
       .direction = RecentFileDirection::incoming},
      {.text = "\"quoted\" \\ back/slash \x7f caf\xc3\xa9 \xff\xfe", .whole = 0, .flag = true},
      {.text = std::string("nul\0inside", 10), .whole = std::numeric_limits<std::int64_t>::max()}};
  for (const auto& value : scalars) {
    EXPECT_EQ(toJson(value), serializeJson(toMap(value)));
  }
  // Places characters that need escaping in a list item, a set element and a map key, not only in
  // a plain field.
  const Outer outer{.id = everyByte,
                    .items = {{"x", FileEntryKind::directory}, {"\t", FileEntryKind::file}},
                    .tags = {"b", "a\n"},
                    .byName = {{"k\"", {"y"}}},
                    .extra = Inner{"e"},
                    .small = -7,
                    .enabled = false};
  EXPECT_EQ(toJson(outer), serializeJson(toMap(outer)));
  // Covers empty containers, an empty string and the default values.
  EXPECT_EQ(toJson(Outer{}), serializeJson(toMap(Outer{})));
}

TEST(RecordCodec, DirectJsonFailureNamesThePath) {
  // 99 is not a value the codec can name, so encoding fails. The first item is valid, which shows
  // that the path counts positions while writing.
  const Outer outer{.id = "a", .items = {{"x"}, {"y", static_cast<FileEntryKind>(99)}}};
  try {
    toJson(outer);
    FAIL();
  } catch (const RecordCodecError& error) {
    EXPECT_EQ(error.operation(), CodecOperation::encode);
    EXPECT_EQ(error.path(), (std::vector<std::string>{"Outer", "items", "[1]", "kind"}));
  }
  EXPECT_THROW(toJson(Scalars{.real = std::numeric_limits<double>::quiet_NaN()}), RecordCodecError);
}

}  // namespace
}  // namespace qv
