#pragma once
// The UI engine's standard binary encoding of channel values, method calls and replies.
// Little-endian; a type byte before every value; sizes of texts, byte data, lists and maps
// as one byte below 254, 254 plus two bytes, or 255 plus four bytes; doubles aligned to 8
// bytes from the start of the message.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/channel/encodable_value.hpp"

namespace qv::channel {

using Bytes = std::vector<std::uint8_t>;

// Input that is not a well-formed encoding.
class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace typecode {
inline constexpr std::uint8_t kNull = 0;
inline constexpr std::uint8_t kTrue = 1;
inline constexpr std::uint8_t kFalse = 2;
inline constexpr std::uint8_t kInt32 = 3;
inline constexpr std::uint8_t kInt64 = 4;
inline constexpr std::uint8_t kFloat64 = 6;
inline constexpr std::uint8_t kString = 7;
inline constexpr std::uint8_t kUint8List = 8;
inline constexpr std::uint8_t kList = 12;
inline constexpr std::uint8_t kMap = 13;
}  // namespace typecode

// Appends the encoding of `value`; alignment counts from the start of `out`.
void writeValue(Bytes& out, const EncodableValue& value);
Bytes encodeMessage(const EncodableValue& value);
// The whole input must be exactly one value.
EncodableValue decodeMessage(const Bytes& bytes);

struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

// A decoded reply to a method call.
struct MethodResponse {
  enum class Kind { success, error, notImplemented };
  Kind kind = Kind::notImplemented;
  EncodableValue value;  // success
  std::string errorCode;
  std::optional<std::string> errorMessage;
  EncodableValue errorDetails;

  static MethodResponse success(EncodableValue v) {
    return {Kind::success, std::move(v), {}, std::nullopt, {}};
  }
  static MethodResponse error(std::string code, std::optional<std::string> message = std::nullopt,
                              EncodableValue details = {}) {
    return {Kind::error, {}, std::move(code), std::move(message), std::move(details)};
  }
  static MethodResponse notImplemented() { return {}; }
  bool operator==(const MethodResponse&) const = default;
};

// The standard method codec: a call is the method name then the argument; a success
// envelope is 0 then the value; an error envelope is 1 then code, message (text or null)
// and details; the empty reply means "not implemented".
namespace method_codec {
Bytes encodeMethodCall(const MethodCall& call);
MethodCall decodeMethodCall(const Bytes& bytes);
Bytes encodeSuccessEnvelope(const EncodableValue& value);
Bytes encodeErrorEnvelope(const std::string& code, const std::optional<std::string>& message,
                          const EncodableValue& details = {});
// Empty input decodes to the not-implemented reply.
MethodResponse decodeEnvelope(const Bytes& bytes);
Bytes encodeResponse(const MethodResponse& response);
}  // namespace method_codec

}  // namespace qv::channel
