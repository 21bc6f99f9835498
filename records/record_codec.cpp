/*
 * Converts between JSON and the basic value types that records are built from: text, booleans,
 * integers, reals and date-times. Decoding is lenient about the JSON kind, so a number may arrive
 * as a string, but a value that cannot be represented is refused. Refusals go through failDecode
 * or failEncode, which throw RecordCodecError, so the decoders have no error result to check. The
 * append functions write JSON text straight into a caller's buffer.
 */
#include "records/record_codec.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <cmath>
#include <limits>

namespace qv {
namespace {

// Causes quote outside text; keep log lines short whatever a peer sends.
constexpr std::size_t kMaxQuotedBytes = 64;
// Both powers of two are exact as doubles, whereas the largest 64-bit integers are not and would
// round up to them. The range checks therefore refuse values equal to these bounds.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

// The result is a view into the caller's text, and text of blanks alone gives an empty view.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// std::from_chars takes no leading plus, so one is dropped first and a second one is refused. The
// whole text must be used up: "1.5x" gives none. The finiteness check is needed because from_chars
// also accepts "inf" and "nan".
std::optional<double> parseReal(std::string_view text) {
  text = trimmed(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.starts_with('+')) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// The range is checked before the cast because casting a double that does not fit is undefined
// behaviour. The fraction is cut towards zero: 2.9 gives 2 and -2.9 gives -2.
std::int64_t signedFromReal(double value) {
  if (!std::isfinite(value) || value >= kTwoTo63 || value < -kTwoTo63) {
    failDecode("number out of range");
  }
  return static_cast<std::int64_t>(std::trunc(value));
}

// Values between -1 and 0 pass because they truncate to zero: -0.5 gives 0, while -1.0 is refused.
std::uint64_t unsignedFromReal(double value) {
  if (!std::isfinite(value) || value >= kTwoTo64 || value <= -1.0) {
    failDecode("number out of range");
  }
  return static_cast<std::uint64_t>(std::trunc(value));
}

template <class I>
std::optional<I> parseInteger(std::string_view text, bool& outOfRange) {
  text = trimmed(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.starts_with('+')) return std::nullopt;
  I value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) outOfRange = true;
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view kindName(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return "a boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      return "a number";
    case boost::json::kind::string:
      return "a string";
    case boost::json::kind::array:
      return "an array";
    case boost::json::kind::object:
      return "an object";
  }
  return "an unknown value";
}

}  // namespace

void failDecode(std::string cause) {
  throw RecordCodecError(CodecOperation::decode, {}, std::move(cause));
}

void failEncode(std::string cause) {
  throw RecordCodecError(CodecOperation::encode, {}, std::move(cause));
}

// The error_code overload reports bad syntax without throwing, so it can be rethrown as a
// RecordCodecError that carries the record id.
boost::json::object parseJsonObject(std::string_view text, std::string_view recordId) {
  boost::json::error_code ec;
  boost::json::value value = boost::json::parse(text, ec);
  if (ec) {
    throw RecordCodecError(CodecOperation::decode, {std::string(recordId)},
                           "not valid JSON: " + ec.message());
  }
  if (!value.is_object()) {
    throw RecordCodecError(CodecOperation::decode, {std::string(recordId)},
                           "expected a JSON object, found " + std::string(kindName(value)));
  }
  return std::move(value.get_object());
}

std::string serializeJson(const boost::json::object& object) {
  return boost::json::serialize(object);
}

namespace detail {

void appendJsonString(std::string& out, std::string_view text) {
  // The escapes of boost::json::serialize: the two-letter forms where JSON has them,
  // \u00xx with lower-case hex for the other control characters, every other byte as it is.
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Start of the run not yet copied. Plain bytes are appended in whole runs when an escape or the
  // end is reached: for a"b the quote at index 1 flushes a, and the final append adds b.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the unsigned cast, bytes of multi-byte UTF-8 characters could be negative and be
    // taken for control characters.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    out += '\\';
    switch (c) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '\b':
        out += 'b';
        break;
      case '\t':
        out += 't';
        break;
      case '\n':
        out += 'n';
        break;
      case '\f':
        out += 'f';
        break;
      case '\r':
        out += 'r';
        break;
      default:
        out += "u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

void appendJsonText(std::string& out, const boost::json::value& value) {
  out += boost::json::serialize(value);
}

void failType(std::string_view expected, const boost::json::value& found) {
  failDecode("expected " + std::string(expected) + ", found " + std::string(kindName(found)));
}

std::string quoted(std::string_view text) {
  bool cut = false;
  if (text.size() > kMaxQuotedBytes) {
    // text[end] is the first byte dropped. If it continues a character, the cut moves back to that
    // character's first byte: a two-byte character at 63 and 64 makes the cut 63.
    std::size_t end = kMaxQuotedBytes;
    // Do not split a UTF-8 sequence.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = text.substr(0, end);
    cut = true;
  }
  std::string out = boost::json::serialize(boost::json::string_view(text.data(), text.size()));
  // Added after the closing quote, so the dots cannot be mistaken for part of the text.
  if (cut) out += "...";
  return out;
}

std::string jsonText(const boost::json::value& value) {
  if (const auto* text = value.if_string()) return std::string(text->data(), text->size());
  // Reals go through appendReal for the shortest plain form, so 1.0 gives "1" where Boost.JSON
  // would write an exponent.
  if (const auto* real = value.if_double()) {
    std::string out;
    appendReal(out, *real);
    return out;
  }
  return boost::json::serialize(value);
}

// Only null is refused; other kinds become their JSON text, so 5 gives "5" and true gives "true".
std::string decodeText(const boost::json::value& value) {
  if (value.is_null()) failType("a string", value);
  return jsonText(value);
}

bool decodeBool(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::bool_:
      return value.get_bool();
    case boost::json::kind::int64:
      return value.get_int64() != 0;
    case boost::json::kind::uint64:
      return value.get_uint64() != 0;
    case boost::json::kind::double_:
      return value.get_double() != 0.0;
    case boost::json::kind::string:
      // The match is exact: "True" and "1" both count as false. Arrays and objects also give
      // false, by the default case.
      return value.get_string() == "true";
    case boost::json::kind::null:
      failType("a boolean", value);
    default:
      return false;
  }
}

std::int64_t decodeSigned(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::int64:
      return value.get_int64();
    case boost::json::kind::uint64:
      if (value.get_uint64() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        failDecode("number out of range");
      }
      return static_cast<std::int64_t>(value.get_uint64());
    case boost::json::kind::double_:
      return signedFromReal(value.get_double());
    case boost::json::kind::string: {
      const std::string_view text = value.get_string();
      bool outOfRange = false;
      // Whole numbers are tried first because a double would lose digits above 2^53:
      // "9007199254740993" stays exact. Text such as "2.7" falls through to the real and gives 2.
      if (auto whole = parseInteger<std::int64_t>(text, outOfRange)) return *whole;
      if (outOfRange) failDecode("number out of range");
      if (auto real = parseReal(text)) return signedFromReal(*real);
      failDecode("not a number: " + quoted(text));
    }
    default:
      failType("a number", value);
  }
}

std::uint64_t decodeUnsigned(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::int64:
      if (value.get_int64() < 0) failDecode("number out of range");
      return static_cast<std::uint64_t>(value.get_int64());
    case boost::json::kind::uint64:
      return value.get_uint64();
    case boost::json::kind::double_:
      return unsignedFromReal(value.get_double());
    case boost::json::kind::string: {
      const std::string_view text = value.get_string();
      bool outOfRange = false;
      // Negative text goes straight to the real path, where "-0.5" gives 0 and "-5" is reported as
      // out of range.
      if (!trimmed(text).starts_with('-')) {
        if (auto whole = parseInteger<std::uint64_t>(text, outOfRange)) return *whole;
      }
      if (outOfRange) failDecode("number out of range");
      if (auto real = parseReal(text)) return unsignedFromReal(*real);
      failDecode("not a number: " + quoted(text));
    }
    default:
      failType("a number", value);
  }
}

// Integers beyond 2^53 may be rounded to the nearest double.
double decodeReal(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::int64:
      return static_cast<double>(value.get_int64());
    case boost::json::kind::uint64:
      return static_cast<double>(value.get_uint64());
    case boost::json::kind::double_:
      return value.get_double();
    case boost::json::kind::string:
      if (auto real = parseReal(value.get_string())) return *real;
      failDecode("not a number: " + quoted(value.get_string()));
    default:
      failType("a number", value);
  }
}

DateTime decodeDateTime(const boost::json::value& value) {
  if (const auto* text = value.if_string()) {
    if (auto parsed = DateTime::parse(std::string_view(*text))) return *parsed;
    failDecode("not an ISO-8601 date-time: " + quoted(*text));
  }
  if (value.is_number()) {
    // Dividing the microsecond limit first keeps the comparison in milliseconds, so no
    // multiplication can overflow before the check.
    constexpr std::int64_t kMaxMillis = DateTime::kMaxMicroseconds / 1000;
    const std::int64_t millis = decodeSigned(value);
    if (millis < -kMaxMillis || millis > kMaxMillis) failDecode("date-time out of range");
    return DateTime::fromMilliseconds(millis, false);
  }
  failType("a string or a number", value);
}

// JSON has no form for NaN or infinity, so they are refused before a value is built.
boost::json::value encodeReal(double value) {
  if (!std::isfinite(value)) failEncode("not a finite number");
  return boost::json::value(value);
}

void appendReal(std::string& out, double value) {
  // The shortest form that reads back to the same double takes at most 24 characters, so the
  // buffer suffices. Finiteness is not checked here, unlike in encodeReal.
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec == std::errc()) out.append(buffer, end);
}

std::size_t hashReal(double value) {
  // 0.0 and -0.0 compare equal, so they must hash alike.
  return std::hash<double>{}(value == 0.0 ? 0.0 : value);
}

std::size_t hashText(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}

}  // namespace detail
}  // namespace qv
