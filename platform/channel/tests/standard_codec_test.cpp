/*
 * Pins the binary format of the standard codec: values first, then the method calls and envelopes
 * built from them. Handwritten byte sequences are compared with the encoder's output and fed to
 * the decoder, so an error shared by both directions cannot cancel itself out. Round trips cover
 * combinations too large to spell out, and malformed inputs must end in CodecError.
 */
#include "platform/channel/standard_codec.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qv::channel {
namespace {

// Adds no type or size bytes; the cases write those by hand so that the size encoding itself is
// under test.
Bytes textBytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct EncodingCase {
  const char* name;
  EncodableValue value;
  Bytes bytes;
};

// Size cases sit on the borders: 253 is 0xfd in one byte, 254 needs the marker 0xfe and then fe
// 00, and 65536 no longer fits two bytes, so 0xff is followed by 00 00 01 00. Padding depends on
// position: a lone double has its type byte at offset 0 and seven zeros after it, while in the
// list case the type byte is at offset 5 and two zeros reach offset 8.
std::vector<EncodingCase> encodingCases() {
  return {
      {"null", EncodableValue(), {0x00}},
      {"true", EncodableValue(true), {0x01}},
      {"false", EncodableValue(false), {0x02}},
      {"int32 negative", EncodableValue(std::int32_t{-2}), {0x03, 0xfe, 0xff, 0xff, 0xff}},
      {"int64",
       EncodableValue(std::int64_t{1} << 40),
       {0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}},
      // The double is aligned to 8 bytes from the start of the message.
      {"double",
       EncodableValue(1.0),
       {0x06, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x3f}},
      {"utf-8 text",
       EncodableValue("Gr\xc3\xbc\xc3\x9f"
                      "e"),
       {0x07, 0x07, 'G', 'r', 0xc3, 0xbc, 0xc3, 0x9f, 'e'}},
      {"empty text", EncodableValue(""), {0x07, 0x00}},
      {"byte data", EncodableValue(ByteData{1, 2}), {0x08, 0x02, 0x01, 0x02}},
      {"list",
       EncodableValue(EncodableList{std::int32_t{1}, "a"}),
       {0x0c, 0x02, 0x03, 0x01, 0x00, 0x00, 0x00, 0x07, 0x01, 'a'}},
      {"double inside list",
       EncodableValue(EncodableList{"x", 1.5}),
       {0x0c, 0x02, 0x07, 0x01, 'x', 0x06, 0, 0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf8, 0x3f}},
      {"map keeps order",
       EncodableValue(EncodableMap{{"b", true}, {"a", EncodableValue()}}),
       {0x0d, 0x02, 0x07, 0x01, 'b', 0x01, 0x07, 0x01, 'a', 0x00}},
      {"253-byte text has a one-byte size", EncodableValue(std::string(253, 'z')),
       concat({{0x07, 0xfd}, textBytes(std::string(253, 'z'))})},
      {"254-byte text has a two-byte size", EncodableValue(std::string(254, 'z')),
       concat({{0x07, 0xfe, 0xfe, 0x00}, textBytes(std::string(254, 'z'))})},
      {"65536-byte text has a four-byte size", EncodableValue(std::string(65536, 'z')),
       concat({{0x07, 0xff, 0x00, 0x00, 0x01, 0x00}, textBytes(std::string(65536, 'z'))})},
  };
}

TEST(StandardCodec, EncodesEachKindByteExactlyAndDecodesItBack) {
  for (const auto& c : encodingCases()) {
    // Adds the case name to a failure message, since the assertions share the same lines for the
    // whole table.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encodeMessage(c.value), c.bytes);
    EXPECT_EQ(decodeMessage(c.bytes), c.value);
  }
}

TEST(StandardCodec, NestedValuesRoundTrip) {
  // Mixes what the table leaves out: maps keyed by an integer and by null, an empty list, and 300
  // bytes of data, which pass the one-byte size limit inside a nested value.
  EncodableValue value(EncodableList{
      EncodableMap{{"address", "192.168.1.20"},
                   {"interfaceIndex", std::int32_t{7}},
                   {"prefixLength", std::int32_t{24}},
                   {"isUp", true}},
      EncodableMap{{std::int32_t{3}, EncodableList{}}, {EncodableValue(), ByteData(300, 9)}},
      std::int64_t{-1},
      -0.25,
      EncodableList{EncodableList{EncodableList{"deep"}}},
  });
  EXPECT_EQ(decodeMessage(encodeMessage(value)), value) << describe(value);
}

TEST(StandardCodec, RejectsMalformedInputWithoutCrashing) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // 1000 lists of one element around a null, 2001 bytes in all. Each count is truthful and nothing
  // is missing, so the decoder can refuse it only for its depth.
  Bytes deep;
  for (int i = 0; i < 1000; ++i) deep.insert(deep.end(), {0x0c, 0x01});
  deep.push_back(0x00);
  // The forged counts claim 4294967295 list elements and 2147483647 map entries with at most one
  // byte left. Type 0x05 lies between known codes and 0x0e just past the last one.
  const std::vector<Case> cases = {
      {"empty", {}},
      {"truncated int32", {0x03, 0x01, 0x02}},
      {"truncated int64", {0x04, 0x01, 0x02, 0x03, 0x04}},
      {"missing double padding", {0x06, 0x00, 0x00}},
      {"unsupported type", {0x05, 0x00}},
      {"unknown type", {0x0e}},
      {"text longer than input", {0x07, 0x05, 'a'}},
      {"truncated size", {0x07, 0xfe, 0x01}},
      {"forged list count", {0x0c, 0xff, 0xff, 0xff, 0xff, 0xff}},
      {"forged map count", {0x0d, 0xff, 0xff, 0xff, 0xff, 0x7f, 0x00}},
      {"map without value", {0x0d, 0x01, 0x00}},
      {"trailing bytes", {0x00, 0x00}},
      {"nested too deeply", deep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The exact type matters: an allocation failure caused by believing a forged count would also
    // throw, but would fail this check.
    EXPECT_THROW(decodeMessage(c.bytes), CodecError);
  }
}

TEST(StandardMethodCodec, EncodesCallsAndEnvelopesByteExactly) {
  // The name and the argument are two complete values back to back: 0x0c is the 12 characters of
  // the name, and the map follows with no separator.
  Bytes call = method_codec::encodeMethodCall({"isFileHidden", EncodableMap{{"path", "C:\\a"}}});
  EXPECT_EQ(call, concat({{0x07, 0x0c},
                          textBytes("isFileHidden"),
                          {0x0d, 0x01, 0x07, 0x04},
                          textBytes("path"),
                          {0x07, 0x04},
                          textBytes("C:\\a")}));
  MethodCall decoded = method_codec::decodeMethodCall(call);
  EXPECT_EQ(decoded.method, "isFileHidden");
  EXPECT_EQ(decoded.arguments, EncodableValue(EncodableMap{{"path", "C:\\a"}}));

  EXPECT_EQ(method_codec::encodeSuccessEnvelope(true), (Bytes{0x00, 0x01}));
  // Alignment counts the envelope byte.
  EXPECT_EQ(method_codec::encodeSuccessEnvelope(2.0),
            (Bytes{0x00, 0x06, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40}));
  // An empty message is still a text (07 00), unlike an absent one, which is a single null byte as
  // in the next check. The last 0x00 is the null details.
  EXPECT_EQ(method_codec::encodeErrorEnvelope("bad-arguments", ""),
            concat({{0x01, 0x07, 0x0d}, textBytes("bad-arguments"), {0x07, 0x00, 0x00}}));
  EXPECT_EQ(method_codec::encodeErrorEnvelope("x", std::nullopt, std::int32_t{1}),
            (Bytes{0x01, 0x07, 0x01, 'x', 0x00, 0x03, 0x01, 0x00, 0x00, 0x00}));
}

TEST(StandardMethodCodec, ResponsesRoundTripAndEmptyMeansNotImplemented) {
  // Includes a success holding null and an error with an empty message, which must stay distinct
  // from not-implemented and from an error without a message.
  const std::vector<MethodResponse> responses = {
      MethodResponse::success(EncodableList{"a", 1.5}),
      MethodResponse::success({}),
      MethodResponse::error("badArguments", "isFileHidden requires a non-empty path"),
      MethodResponse::error("trash-unavailable", ""),
      MethodResponse::error("c", std::nullopt, EncodableMap{{"k", std::int64_t{5}}}),
      MethodResponse::notImplemented(),
  };
  for (const auto& r : responses) {
    Bytes bytes = method_codec::encodeResponse(r);
    EXPECT_EQ(method_codec::decodeEnvelope(bytes), r) << describe(r.value);
  }
  // Checked apart from the round trip, which would also pass if both sides agreed on some other
  // encoding.
  EXPECT_TRUE(method_codec::encodeResponse(MethodResponse::notImplemented()).empty());
}

TEST(StandardMethodCodec, AcceptsAnErrorWithAStackTraceText) {
  // The encoder ends after the details, so the trace is appended by hand as a fourth value. The
  // decoder accepts it and drops it: the result equals an error without one.
  Bytes bytes = method_codec::encodeErrorEnvelope("c", "m");
  writeValue(bytes, EncodableValue("trace"));
  EXPECT_EQ(method_codec::decodeEnvelope(bytes), MethodResponse::error("c", "m"));
}

TEST(StandardMethodCodec, RejectsMalformedCallsAndEnvelopes) {
  const std::vector<Bytes> calls = {
      {},
      {0x03, 0x01, 0x00, 0x00, 0x00, 0x00},  // the name is an integer
      {0x07, 0x01, 'm'},                     // no argument
      {0x07, 0x01, 'm', 0x00, 0x00},         // trailing bytes
  };
  // Decoding must consume the input exactly: one text, one argument and nothing after them.
  for (const auto& c : calls) EXPECT_THROW(method_codec::decodeMethodCall(c), CodecError);

  // Each entry breaks one rule of the envelope. In the last, the fields up to the details are
  // valid and only the optional trace has the wrong type, whereas the test above shows a text
  // accepted there.
  const std::vector<Bytes> envelopes = {
      {0x02, 0x00},                               // unknown envelope kind
      {0x00},                                     // success without a value
      {0x00, 0x01, 0x01},                         // trailing bytes
      {0x01, 0x00, 0x00, 0x00},                   // code is null
      {0x01, 0x07, 0x01, 'c', 0x01, 0x00},        // message is a boolean
      {0x01, 0x07, 0x01, 'c', 0x00},              // no details
      {0x01, 0x07, 0x01, 'c', 0x00, 0x00, 0x01},  // stack trace is a boolean
  };
  for (const auto& e : envelopes) EXPECT_THROW(method_codec::decodeEnvelope(e), CodecError);
}

}  // namespace
}  // namespace qv::channel
