/*
 * Converts DNS messages between structs and wire bytes, and holds the helpers for names and TXT
 * entries. Encoding runs one Writer from the header through all sections, because compression
 * pointers are offsets from the message's first byte and the Writer remembers where name suffixes
 * were written. Decoding runs one Reader over the whole buffer, since a name may point back into
 * earlier records. Name comparison, suffix lookup and canonical data fold ASCII case only.
 * Failures are thrown, so a caller never receives a half-built message.
 */
#include "platform/mdns/dns_message.hpp"

#include <algorithm>
#include <unordered_map>

namespace qv::mdns {

namespace {

constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kMinQuestionBytes = 5;  // root name, type, class
constexpr std::size_t kMinRecordBytes = 11;   // root name, type, class, ttl, rdlength
// Questions and the records of all three sections count together against this.
constexpr std::size_t kMaxRecordsPerMessage = 1024;
// A pointer to a pointer adds no label bytes, so the name length limit alone would not bound such
// a chain.
constexpr std::size_t kMaxPointerHops = 128;
// A pointer has 14 bits for its offset, so a suffix that starts later than this cannot be pointed
// at.
constexpr uint16_t kMaxCompressionOffset = 0x3FFF;
// Multicast DNS takes this bit of the class field as a flag: unicast response in a question, cache
// flush in a record.
constexpr uint16_t kTopBit = 0x8000;

// Independent of the locale and leaves bytes outside A to Z alone, so UTF-8 text in labels is not
// altered.
char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// Unambiguous key of the labels from `first` on (labels may hold dots or any byte).
std::string suffixKey(const DnsName& name, std::size_t first) {
  std::string key;
  for (std::size_t i = first; i < name.labels.size(); ++i) {
    // The length byte keeps the label borders: the single label "a.b" gives 3 a . b, while the
    // labels "a" and "b" give 1 a 1 b.
    key.push_back(static_cast<char>(name.labels[i].size()));
    key += lowerAscii(name.labels[i]);
  }
  return key;
}

class Writer {
 public:
  void u8(uint8_t v) { out_.push_back(v); }
  void u16(uint16_t v) {
    out_.push_back(static_cast<uint8_t>(v >> 8));
    out_.push_back(static_cast<uint8_t>(v));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v >> 16));
    u16(static_cast<uint16_t>(v));
  }
  void bytes(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
  void bytes(std::span<const uint8_t> s) { out_.insert(out_.end(), s.begin(), s.end()); }

  void name(const DnsName& name, bool compress) {
    // Starts at 1 for the final zero byte. The whole name is checked before its first byte is
    // written, so a rejected name leaves the buffer as it was.
    std::size_t wire = 1;
    for (const auto& label : name.labels) {
      if (label.empty() || label.size() > kMaxLabelBytes) {
        throw DnsEncodeError("DNS label of " + std::to_string(label.size()) +
                             " bytes (1 to 63 allowed)");
      }
      wire += label.size() + 1;
    }
    if (wire > kMaxNameWireBytes) throw DnsEncodeError("DNS name longer than 255 bytes");
    for (std::size_t i = 0; i < name.labels.size(); ++i) {
      const std::string key = suffixKey(name, i);
      if (compress) {
        // Suffixes are tried from the longest down, so the first hit saves the most bytes. If
        // "_http._tcp.local" was written at offset 12, "_tcp.local" is known at 12 + 6 = 18, and a
        // later "x._tcp.local" becomes the label "x" and the pointer 0xC012. The pointer ends the
        // name, so no zero byte follows it.
        if (auto it = offsets_.find(key); it != offsets_.end()) {
          u16(static_cast<uint16_t>(0xC000 | it->second));
          return;
        }
        if (out_.size() <= kMaxCompressionOffset) {
          offsets_.emplace(key, static_cast<uint16_t>(out_.size()));
        }
      }
      u8(static_cast<uint8_t>(name.labels[i].size()));
      bytes(name.labels[i]);
    }
    u8(0);
  }

  std::size_t size() const { return out_.size(); }
  // Overwrites bytes already written, so at + 1 must lie below size().
  void patch16(std::size_t at, uint16_t v) {
    out_[at] = static_cast<uint8_t>(v >> 8);
    out_[at + 1] = static_cast<uint8_t>(v);
  }
  // Moves the buffer out while offsets_ keeps its entries, so the Writer must not be used
  // afterwards.
  std::vector<uint8_t> take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
  std::unordered_map<std::string, uint16_t> offsets_;
};

void writeData(Writer& w, const RecordData& data, bool compress) {
  std::visit(
      [&](const auto& d) {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, ARecordData>) {
          w.bytes(std::span<const uint8_t>(d.address));
        } else if constexpr (std::is_same_v<T, PtrRecordData>) {
          w.name(d.target, compress);
        } else if constexpr (std::is_same_v<T, SrvRecordData>) {
          w.u16(d.priority);
          w.u16(d.weight);
          w.u16(d.port);
          w.name(d.target, compress);
        } else if constexpr (std::is_same_v<T, TxtRecordData>) {
          // A TXT record holds at least one string, so an empty list is written as one empty
          // string, a single zero byte.
          if (d.strings.empty()) w.u8(0);
          for (const auto& s : d.strings) {
            if (s.size() > kMaxTxtStringBytes) {
              throw DnsEncodeError("TXT string of " + std::to_string(s.size()) +
                                   " bytes (255 allowed)");
            }
            w.u8(static_cast<uint8_t>(s.size()));
            w.bytes(s);
          }
        } else {
          w.bytes(std::span<const uint8_t>(d.bytes));
        }
      },
      data);
}

void writeRecord(Writer& w, const DnsRecord& r) {
  w.name(r.name, true);
  w.u16(r.type);
  w.u16(static_cast<uint16_t>(r.rclass | (r.cacheFlush ? kTopBit : 0)));
  w.u32(r.ttl);
  // Compression makes the data length unknown until the data is written, so a zero holds its place
  // and is patched below. The 2 subtracted is the length field itself: an A record ends 6 bytes
  // after lengthAt and gets length 4.
  const std::size_t lengthAt = w.size();
  w.u16(0);
  writeData(w, r.data, true);
  const std::size_t length = w.size() - lengthAt - 2;
  if (length > 0xFFFF) throw DnsEncodeError("record data longer than 65535 bytes");
  w.patch16(lengthAt, static_cast<uint16_t>(length));
}

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : b_(b) {}

  std::size_t pos() const { return pos_; }
  // pos_ never passes the end of the buffer, so this cannot wrap; need() compares against it
  // instead of adding n to pos_, which could overflow.
  std::size_t remaining() const { return b_.size() - pos_; }
  void need(std::size_t n, const char* what) const {
    if (n > remaining()) throw DnsDecodeError(std::string("truncated ") + what);
  }
  uint8_t u8(const char* what) {
    need(1, what);
    return b_[pos_++];
  }
  uint16_t u16(const char* what) {
    need(2, what);
    const uint16_t v = static_cast<uint16_t>((b_[pos_] << 8) | b_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  uint32_t u32(const char* what) {
    // The high half is read in a statement of its own because the operands of | have no fixed
    // evaluation order, and both reads move pos_.
    const uint32_t hi = u16(what);
    return (hi << 16) | u16(what);
  }
  std::string text(std::size_t n, const char* what) {
    need(n, what);
    std::string s(reinterpret_cast<const char*>(b_.data() + pos_), n);
    pos_ += n;
    return s;
  }

  // Reads a possibly compressed name. Each pointer must aim strictly before the start
  // of the stretch that led to it, so following pointers always terminates.
  DnsName name() {
    DnsName out;
    // cur walks the labels and may jump back, while pos_ is only set to where reading resumes
    // after the name.
    std::size_t cur = pos_;
    std::size_t floor = pos_;  // pointers must aim below this
    std::size_t wire = 1;
    std::size_t hops = 0;
    bool jumped = false;
    for (;;) {
      if (cur >= b_.size()) throw DnsDecodeError("truncated name");
      const uint8_t len = b_[cur];
      if ((len & 0xC0) == 0xC0) {
        if (cur + 1 >= b_.size()) throw DnsDecodeError("truncated name pointer");
        const std::size_t target = static_cast<std::size_t>(((len & 0x3F) << 8) | b_[cur + 1]);
        // A target equal to floor is refused too, or a pointer could lead back to the stretch it
        // came from.
        if (target >= floor) throw DnsDecodeError("name pointer does not point backwards");
        if (++hops > kMaxPointerHops) throw DnsDecodeError("too many name pointers");
        // Only the first pointer decides where the caller goes on: right after its two bytes,
        // however far the rest of the name jumps.
        if (!jumped) pos_ = cur + 2;
        jumped = true;
        cur = target;
        floor = target;
        continue;
      }
      // The two top bits are both set for a pointer and both clear for a label, so a label length
      // that gets past this is at most 63.
      if ((len & 0xC0) != 0) throw DnsDecodeError("unsupported label type");
      if (len == 0) {
        if (!jumped) pos_ = cur + 1;
        return out;
      }
      // Counts the label and its length byte in the expanded name, so short input cannot grow into
      // a huge name through pointers.
      wire += len + 1u;
      if (wire > kMaxNameWireBytes) throw DnsDecodeError("name longer than 255 bytes");
      if (cur + 1 + len > b_.size()) throw DnsDecodeError("truncated label");
      out.labels.emplace_back(reinterpret_cast<const char*>(b_.data() + cur + 1), len);
      cur += 1 + len;
    }
  }

  void seek(std::size_t p) { pos_ = p; }

 private:
  std::span<const uint8_t> b_;
  std::size_t pos_ = 0;
};

DnsRecord readRecord(Reader& r) {
  DnsRecord rec;
  rec.name = r.name();
  rec.type = r.u16("record type");
  const uint16_t cls = r.u16("record class");
  rec.rclass = cls & ~kTopBit;
  rec.cacheFlush = (cls & kTopBit) != 0;
  rec.ttl = r.u32("record TTL");
  const uint16_t length = r.u16("record length");
  // Puts end inside the buffer before any type is parsed, which the final seek relies on.
  r.need(length, "record data");
  const std::size_t start = r.pos();
  const std::size_t end = start + length;
  // A name is bounded by the message, not by its record, so it could stop short of the record's
  // end or run past it. The position afterwards has to match exactly.
  auto mustEndAt = [&](const char* what) {
    if (r.pos() != end) throw DnsDecodeError(std::string(what) + " does not fill its record");
  };
  switch (static_cast<RecordType>(rec.type)) {
    case RecordType::A: {
      if (length != 4) throw DnsDecodeError("A record of " + std::to_string(length) + " bytes");
      ARecordData a;
      for (auto& b : a.address) b = r.u8("A record");
      rec.data = a;
      break;
    }
    case RecordType::PTR: {
      rec.data = PtrRecordData{r.name()};
      mustEndAt("PTR name");
      break;
    }
    case RecordType::SRV: {
      // Three 16-bit fields take 6 bytes and the shortest target, the root name, takes 1.
      if (length < 7) throw DnsDecodeError("SRV record too short");
      SrvRecordData s;
      s.priority = r.u16("SRV");
      s.weight = r.u16("SRV");
      s.port = r.u16("SRV");
      s.target = r.name();
      mustEndAt("SRV target");
      rec.data = std::move(s);
      break;
    }
    case RecordType::TXT: {
      TxtRecordData t;
      while (r.pos() < end) {
        const uint8_t n = r.u8("TXT string");
        // Checked against the record's end, not the buffer's, so a string cannot swallow bytes of
        // the next record. It also makes the loop stop exactly at end. A record of length 0 gives
        // no strings.
        if (r.pos() + n > end) throw DnsDecodeError("TXT string overruns its record");
        t.strings.push_back(r.text(n, "TXT string"));
      }
      rec.data = std::move(t);
      break;
    }
    // Types without a case of their own, AAAA among them, keep their bytes unparsed; a compressed
    // name inside them is not expanded.
    default: {
      std::string raw = r.text(length, "record data");
      rec.data = RawRecordData{std::vector<uint8_t>(raw.begin(), raw.end())};
      break;
    }
  }
  // The next record starts where the declared length says, whichever case ran.
  r.seek(end);
  return rec;
}

// Unlike Writer::name, this does not throw on an overlong label but caps the length byte at 255,
// so comparing records does not fail on names that could not be sent.
void canonicalName(Writer& w, const DnsName& name) {
  for (const auto& label : name.labels) {
    w.u8(static_cast<uint8_t>(std::min<std::size_t>(label.size(), 255)));
    w.bytes(lowerAscii(label));
  }
  w.u8(0);
}

}  // namespace

DnsName DnsName::fromDotted(std::string_view dotted) {
  DnsName out;
  std::size_t start = 0;
  while (start < dotted.size()) {
    std::size_t dot = dotted.find('.', start);
    if (dot == std::string_view::npos) dot = dotted.size();
    // Empty pieces are dropped, so "a..b." gives the labels "a" and "b", and an empty text gives
    // the root name with no labels.
    if (dot > start) out.labels.emplace_back(dotted.substr(start, dot - start));
    start = dot + 1;
  }
  return out;
}

// Adds the label whole, without splitting at dots, which is how an instance name with dots gets
// in. The name itself is unchanged.
DnsName DnsName::prefixed(std::string label) const {
  DnsName out;
  out.labels.reserve(labels.size() + 1);
  out.labels.push_back(std::move(label));
  out.labels.insert(out.labels.end(), labels.begin(), labels.end());
  return out;
}

std::string DnsName::toString() const {
  std::string out;
  for (const auto& label : labels) {
    if (!out.empty()) out.push_back('.');
    out += label;
  }
  return out;
}

// The key holds length bytes rather than dots, so it is for comparing and lookup, not for display.
std::string DnsName::key() const {
  return suffixKey(*this, 0);
}

std::vector<uint8_t> DnsRecord::canonicalData() const {
  Writer w;
  std::visit(
      [&](const auto& d) {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, PtrRecordData>) {
          canonicalName(w, d.target);
        } else if constexpr (std::is_same_v<T, SrvRecordData>) {
          w.u16(d.priority);
          w.u16(d.weight);
          w.u16(d.port);
          canonicalName(w, d.target);
        } else if constexpr (std::is_same_v<T, TxtRecordData>) {
          // Same rule as in writeData, so no strings and one empty string compare as equal.
          if (d.strings.empty()) w.u8(0);
          for (const auto& s : d.strings) {
            w.u8(static_cast<uint8_t>(std::min<std::size_t>(s.size(), 255)));
            w.bytes(s);
          }
        } else {
          // Address and raw data hold no parsed names, so their canonical form is the plain wire
          // form.
          writeData(w, d, false);
        }
      },
      data);
  return w.take();
}

bool DnsRecord::sameRecord(const DnsRecord& other) const {
  // Comparing wire bytes makes names inside the data match regardless of case. The cheap fields
  // come first, so the data is built only when they agree.
  return type == other.type && rclass == other.rclass && name == other.name &&
         canonicalData() == other.canonicalData();
}

std::vector<uint8_t> encodeMessage(const DnsMessage& m) {
  Writer w;
  w.u16(m.id);
  w.u16(m.flags);
  w.u16(static_cast<uint16_t>(m.questions.size()));
  w.u16(static_cast<uint16_t>(m.answers.size()));
  w.u16(static_cast<uint16_t>(m.authorities.size()));
  w.u16(static_cast<uint16_t>(m.additionals.size()));
  for (const auto& q : m.questions) {
    w.name(q.name, true);
    w.u16(q.type);
    w.u16(static_cast<uint16_t>(q.qclass | (q.unicastResponse ? kTopBit : 0)));
  }
  // The header gave the counts in this order, and the decoder relies on it to tell the sections
  // apart.
  for (const auto* section : {&m.answers, &m.authorities, &m.additionals}) {
    for (const auto& r : *section) writeRecord(w, r);
  }
  return w.take();
}

DnsMessage decodeMessage(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderBytes) throw DnsDecodeError("message shorter than its header");
  Reader r(bytes);
  DnsMessage m;
  m.id = r.u16("header");
  m.flags = r.u16("header");
  const std::size_t qd = r.u16("header");
  const std::size_t an = r.u16("header");
  const std::size_t ns = r.u16("header");
  const std::size_t ar = r.u16("header");
  const std::size_t records = an + ns + ar;
  // Checked before anything is reserved, so false counts cannot cause a large allocation. One
  // question and one answer need at least 5 + 11 = 16 bytes after the header; a bare header
  // claiming one answer fails, as 11 > 0.
  if (qd + records > kMaxRecordsPerMessage ||
      qd * kMinQuestionBytes + records * kMinRecordBytes > r.remaining()) {
    throw DnsDecodeError("section counts exceed the message size");
  }
  m.questions.reserve(qd);
  for (std::size_t i = 0; i < qd; ++i) {
    DnsQuestion q;
    q.name = r.name();
    q.type = r.u16("question");
    const uint16_t cls = r.u16("question");
    q.qclass = cls & ~kTopBit;
    q.unicastResponse = (cls & kTopBit) != 0;
    m.questions.push_back(std::move(q));
  }
  // Takes the sections in wire order from the same Reader. Bytes left after the last record are
  // ignored.
  for (auto [section, count] :
       {std::pair{&m.answers, an}, std::pair{&m.authorities, ns}, std::pair{&m.additionals, ar}}) {
    section->reserve(count);
    for (std::size_t i = 0; i < count; ++i) section->push_back(readRecord(r));
  }
  return m;
}

// The cache-flush bit stays off because several responders may own PTR records of the same name,
// and the bit would tell receivers to drop the others' records.
DnsRecord makePtr(DnsName name, DnsName target, uint32_t ttl) {
  return DnsRecord{std::move(name),
                   static_cast<uint16_t>(RecordType::PTR),
                   kClassIn,
                   false,
                   ttl,
                   PtrRecordData{std::move(target)}};
}

// The cache-flush bit is on here, as in makeTxt and makeA: these names belong to one responder,
// whose new record replaces older ones.
DnsRecord makeSrv(DnsName name, DnsName target, uint16_t port, uint32_t ttl) {
  return DnsRecord{std::move(name),
                   static_cast<uint16_t>(RecordType::SRV),
                   kClassIn,
                   true,
                   ttl,
                   SrvRecordData{0, 0, port, std::move(target)}};
}

DnsRecord makeTxt(DnsName name, std::vector<std::string> strings, uint32_t ttl) {
  return DnsRecord{std::move(name),
                   static_cast<uint16_t>(RecordType::TXT),
                   kClassIn,
                   true,
                   ttl,
                   TxtRecordData{std::move(strings)}};
}

DnsRecord makeA(DnsName name, std::array<uint8_t, 4> address, uint32_t ttl) {
  return DnsRecord{std::move(name),     static_cast<uint16_t>(RecordType::A), kClassIn, true, ttl,
                   ARecordData{address}};
}

std::vector<std::string> encodeTxtEntries(const TxtEntries& entries) {
  std::vector<std::string> out;
  for (const auto& [key, value] : entries) {
    if (key.empty()) throw DnsEncodeError("TXT entry with an empty key");
    // Parsing splits at the first "=", so key "a=b" with value "c" would come back as key "a" with
    // value "b=c".
    if (key.find('=') != std::string::npos) throw DnsEncodeError("TXT key containing \"=\"");
    std::string s = key + "=" + value;
    // The limit covers key, "=" and value together: a 4-byte key leaves 250 bytes for the value.
    if (s.size() > kMaxTxtStringBytes) {
      throw DnsEncodeError("TXT entry \"" + key + "\" of " + std::to_string(s.size()) +
                           " bytes (255 allowed)");
    }
    out.push_back(std::move(s));
  }
  if (out.empty()) out.emplace_back();
  return out;
}

std::map<std::string, std::string> parseTxtStrings(const std::vector<std::string>& strings) {
  std::map<std::string, std::string> out;
  for (const auto& s : strings) {
    const std::size_t eq = s.find('=');
    // Without "=", eq is npos and the whole string becomes the key. "Path=/a=b" gives key "path"
    // and value "/a=b".
    std::string key = lowerAscii(std::string_view(s).substr(0, eq));
    if (key.empty()) continue;
    std::string value = eq == std::string::npos ? std::string() : s.substr(eq + 1);
    // emplace leaves an existing key alone, which is what makes the first occurrence win.
    out.emplace(std::move(key), std::move(value));
  }
  return out;
}

std::string truncateUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // The text is longer than maxBytes here, so text[cut] is in range. For "a" followed by the
  // two-byte "é" and a limit of 2, byte 2 is a continuation byte, so cut drops to 1 and only "a"
  // remains.
  std::size_t cut = maxBytes;
  // Step back over continuation bytes so the cut falls before a lead byte.
  while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

}  // namespace qv::mdns
