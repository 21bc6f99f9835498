/*
 * Encodes channel values, method calls and reply envelopes as bytes and decodes them again. A
 * value is a type byte followed by its payload, and lists and maps recurse through the same value
 * functions on both sides. Writer and reader count alignment from the start of the whole message,
 * so all parts of a message must go through one buffer and one reader. Malformed input ends in a
 * CodecError, and the decoders for whole messages also refuse bytes left over at the end.
 */
#include "platform/channel/standard_codec.hpp"

#include <bit>
#include <cstring>

namespace qv::channel {

namespace {

// Nested lists and maps deeper than this are refused rather than risking the stack.
constexpr int kMaxNestingDepth = 64;
// Sizes below 254 are their own single byte; 254 and 255 are taken as the markers below.
constexpr std::uint32_t kOneByteSizeLimit = 254;
constexpr std::uint8_t kSize16Marker = 254;
constexpr std::uint8_t kSize32Marker = 255;
constexpr std::size_t kFloat64Alignment = 8;
constexpr std::uint8_t kSuccessEnvelope = 0;
constexpr std::uint8_t kErrorEnvelope = 1;

// writeRaw and Reader::raw copy the native bytes, which match the encoding only on such a machine.
static_assert(std::endian::native == std::endian::little,
              "the channel encoding is little-endian and written by copying");

template <class T>
void writeRaw(Bytes& out, T v) {
  std::uint8_t buffer[sizeof(T)];
  std::memcpy(buffer, &v, sizeof(T));
  out.insert(out.end(), buffer, buffer + sizeof(T));
}

// Uses the shortest form: 253 is one byte, 254 becomes the marker 254 plus two bytes, and 65536
// the marker 255 plus four.
void writeSize(Bytes& out, std::size_t size) {
  if (size > 0xFFFFFFFFu) throw CodecError("value too large for the channel encoding");
  if (size < kOneByteSizeLimit) {
    out.push_back(static_cast<std::uint8_t>(size));
  } else if (size <= 0xFFFF) {
    out.push_back(kSize16Marker);
    writeRaw(out, static_cast<std::uint16_t>(size));
  } else {
    out.push_back(kSize32Marker);
    writeRaw(out, static_cast<std::uint32_t>(size));
  }
}

// Pads relative to the start of out, so out must hold the message from its first byte. A lone
// double has its type at offset 0, seven zeros and its value at offset 8; behind an envelope byte
// it needs only six zeros.
void align(Bytes& out, std::size_t alignment) {
  while (out.size() % alignment != 0) out.push_back(0);
}

void writeValueAt(Bytes& out, const EncodableValue& value, int depth) {
  // The outermost value has depth 0, so a value inside 64 containers still passes. The reader
  // applies the same limit, and whatever is written can be read back.
  if (depth > kMaxNestingDepth) throw CodecError("value nested too deeply");
  struct Visitor {
    Bytes& out;
    int depth;
    void operator()(std::monostate) const { out.push_back(typecode::kNull); }
    void operator()(bool b) const { out.push_back(b ? typecode::kTrue : typecode::kFalse); }
    void operator()(std::int32_t i) const {
      out.push_back(typecode::kInt32);
      writeRaw(out, i);
    }
    void operator()(std::int64_t i) const {
      out.push_back(typecode::kInt64);
      writeRaw(out, i);
    }
    void operator()(double d) const {
      out.push_back(typecode::kFloat64);
      // The padding stands between the type byte and the number, where the reader skips it.
      align(out, kFloat64Alignment);
      writeRaw(out, d);
    }
    void operator()(const std::string& s) const {
      out.push_back(typecode::kString);
      writeSize(out, s.size());
      out.insert(out.end(), s.begin(), s.end());
    }
    void operator()(const ByteData& b) const {
      out.push_back(typecode::kUint8List);
      writeSize(out, b.size());
      out.insert(out.end(), b.begin(), b.end());
    }
    void operator()(const EncodableList& list) const {
      out.push_back(typecode::kList);
      writeSize(out, list.size());
      for (const auto& item : list) writeValueAt(out, item, depth + 1);
    }
    void operator()(const EncodableMap& map) const {
      out.push_back(typecode::kMap);
      writeSize(out, map.size());
      // Keys and values alternate in insertion order, so equal contents in another order give
      // other bytes.
      for (const auto& [k, v] : map) {
        writeValueAt(out, k, depth + 1);
        writeValueAt(out, v, depth + 1);
      }
    }
  };
  std::visit(Visitor{out, depth}, static_cast<const EncodableVariant&>(value));
}

// A cursor over one message. Reads check the remaining length before they move, so pos_ never
// passes the end.
class Reader {
 public:
  explicit Reader(const Bytes& bytes) : bytes_(bytes) {}

  bool atEnd() const { return pos_ == bytes_.size(); }
  std::size_t remaining() const { return bytes_.size() - pos_; }

  std::uint8_t byte() {
    need(1);
    return bytes_[pos_++];
  }

  template <class T>
  T raw() {
    need(sizeof(T));
    T v;
    // Copying works at any offset, whereas a cast pointer would need an aligned one.
    std::memcpy(&v, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }

  // Counterpart of writeSize. A longer form than necessary is accepted, such as marker 254
  // followed by the value 5.
  std::size_t size() {
    std::uint8_t first = byte();
    if (first < kSize16Marker) return first;
    if (first == kSize16Marker) return raw<std::uint16_t>();
    return raw<std::uint32_t>();
  }

  void align(std::size_t alignment) {
    // The outer modulo turns a full step into none: offset 1 gives 7, while offset 8 gives 8 % 8 =
    // 0. The skipped bytes are not checked for zero.
    std::size_t padding = (alignment - pos_ % alignment) % alignment;
    need(padding);
    pos_ += padding;
  }

  template <class Container>
  Container take(std::size_t n) {
    // Checked before the container is built, so a size beyond the input allocates nothing.
    need(n);
    Container c(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return c;
  }

  EncodableValue value(int depth = 0) {
    if (depth > kMaxNestingDepth) throw CodecError("value nested too deeply");
    std::uint8_t type = byte();
    switch (type) {
      case typecode::kNull:
        return {};
      case typecode::kTrue:
        return true;
      case typecode::kFalse:
        return false;
      case typecode::kInt32:
        return raw<std::int32_t>();
      case typecode::kInt64:
        return raw<std::int64_t>();
      case typecode::kFloat64:
        align(kFloat64Alignment);
        return raw<double>();
      case typecode::kString:
        return take<std::string>(size());
      case typecode::kUint8List:
        return take<ByteData>(size());
      case typecode::kList: {
        std::size_t count = size();
        // Every element takes at least one byte: a count beyond the input is malformed,
        // and checking it first keeps a forged count from reserving gigabytes.
        need(count);
        EncodableList list;
        list.reserve(count);
        for (std::size_t i = 0; i < count; ++i) list.push_back(value(depth + 1));
        return list;
      }
      case typecode::kMap: {
        std::size_t count = size();
        // A pair takes at least two bytes, one for each type. Dividing the remainder avoids
        // doubling the count, which could overflow where size_t has 32 bits.
        if (count > remaining() / 2) throw CodecError("truncated channel message");
        EncodableMap map;
        for (std::size_t i = 0; i < count; ++i) {
          // The key needs its own statement: the order in which function arguments are evaluated
          // is unspecified, so two reads in one call could swap key and value.
          EncodableValue key = value(depth + 1);
          // Duplicate keys in the input are kept, since append does not search.
          map.append(std::move(key), value(depth + 1));
        }
        return map;
      }
      default:
        throw CodecError("unsupported value type " + std::to_string(type) + " in channel message");
    }
  }

 private:
  void need(std::size_t n) const {
    // Comparing with the remainder avoids pos_ + n, which could wrap around for a large n.
    if (n > remaining()) throw CodecError("truncated channel message");
  }

  // Only a reference, so the message must outlive the reader.
  const Bytes& bytes_;
  std::size_t pos_ = 0;
};

void expectEnd(const Reader& reader) {
  if (!reader.atEnd()) throw CodecError("trailing bytes after channel message");
}

}  // namespace

void writeValue(Bytes& out, const EncodableValue& value) {
  writeValueAt(out, value, 0);
}

Bytes encodeMessage(const EncodableValue& value) {
  Bytes out;
  writeValue(out, value);
  return out;
}

EncodableValue decodeMessage(const Bytes& bytes) {
  Reader reader(bytes);
  EncodableValue value = reader.value();
  expectEnd(reader);
  return value;
}

namespace method_codec {

// A call is two values back to back without a frame, and the arguments are aligned from the start
// of the name.
Bytes encodeMethodCall(const MethodCall& call) {
  Bytes out;
  writeValue(out, EncodableValue(call.method));
  writeValue(out, call.arguments);
  return out;
}

MethodCall decodeMethodCall(const Bytes& bytes) {
  Reader reader(bytes);
  EncodableValue method = reader.value();
  const auto* name = method.as<std::string>();
  if (!name) throw CodecError("method name is not a text");
  // Braces evaluate from left to right, so the name is taken before the arguments are read. name
  // points into method, which must stay alive until here.
  MethodCall call{*name, reader.value()};
  expectEnd(reader);
  return call;
}

Bytes encodeSuccessEnvelope(const EncodableValue& value) {
  // The envelope byte sits in the same buffer because it counts towards the alignment of the
  // value.
  Bytes out{kSuccessEnvelope};
  writeValue(out, value);
  return out;
}

Bytes encodeErrorEnvelope(const std::string& code, const std::optional<std::string>& message,
                          const EncodableValue& details) {
  Bytes out{kErrorEnvelope};
  writeValue(out, EncodableValue(code));
  // A missing message is written as null, which decodeEnvelope turns back into an empty optional.
  writeValue(out, message ? EncodableValue(*message) : EncodableValue());
  writeValue(out, details);
  return out;
}

MethodResponse decodeEnvelope(const Bytes& bytes) {
  // Has to come before the first read, which would report an empty message as truncated.
  if (bytes.empty()) return MethodResponse::notImplemented();
  Reader reader(bytes);
  std::uint8_t kind = reader.byte();
  if (kind == kSuccessEnvelope) {
    MethodResponse response = MethodResponse::success(reader.value());
    expectEnd(reader);
    return response;
  }
  if (kind != kErrorEnvelope) throw CodecError("unknown reply envelope " + std::to_string(kind));
  // Separate statements fix the reading order: code, message, details. Their kinds are checked
  // only afterwards.
  EncodableValue code = reader.value();
  EncodableValue message = reader.value();
  EncodableValue details = reader.value();
  const auto* codeText = code.as<std::string>();
  if (!codeText) throw CodecError("error code is not a text");
  std::optional<std::string> messageText;
  if (const auto* m = message.as<std::string>()) {
    messageText = *m;
  } else if (!message.isNull()) {
    throw CodecError("error message is neither text nor null");
  }
  // The engine's other side may add a stack trace text after the details.
  if (!reader.atEnd()) {
    // Read to move past it and to check its kind; the text itself is dropped.
    EncodableValue trace = reader.value();
    if (!trace.isNull() && !trace.is<std::string>()) {
      throw CodecError("error stack trace is neither text nor null");
    }
  }
  expectEnd(reader);
  return MethodResponse::error(*codeText, std::move(messageText), std::move(details));
}

Bytes encodeResponse(const MethodResponse& response) {
  switch (response.kind) {
    case MethodResponse::Kind::success:
      return encodeSuccessEnvelope(response.value);
    case MethodResponse::Kind::error:
      return encodeErrorEnvelope(response.errorCode, response.errorMessage, response.errorDetails);
    case MethodResponse::Kind::notImplemented:
      break;
  }
  // No bytes at all stand for not implemented, matching the first check in decodeEnvelope.
  return {};
}

}  // namespace method_codec

}  // namespace qv::channel
