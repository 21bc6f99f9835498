/*
 * Pins the mDNS wire format byte by byte and checks the name and TXT helpers around it. The golden
 * tests write packets by hand with wire() and compare them with the encoder's output or feed them
 * to the decoder; the codec tests go round trip and through a table of malformed packets with the
 * error text expected for each. Compression pointers in the hand-written packets are absolute
 * offsets, so an inserted byte shifts those that aim behind it.
 */
#include "platform/mdns/dns_message.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

#include "platform/mdns/mdns_messages.hpp"
#include "platform/mdns/mdns_types.hpp"
#include "platform/mdns/service_names.hpp"

namespace qv::mdns {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds wire bytes from chunks: numbers are bytes, strings are their characters.
struct Chunk {
  // Keeps only the low 8 bits, so wider numbers must be split by the caller. A literal 0 lands
  // here and not in the text constructor, since int is the exact match.
  Chunk(int byte) : bytes{static_cast<uint8_t>(byte)} {}
  Chunk(const char* text) : bytes(text, text + std::char_traits<char>::length(text)) {}
  Bytes bytes;
};
Bytes wire(std::initializer_list<Chunk> chunks) {
  Bytes out;
  for (const auto& p : chunks) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  return out;
}

const DnsName kType = DnsName::fromDotted("_kavrel-zentrove._tcp.local");

TEST(DnsGolden, BrowseQueryIsOneQmPtrQuestion) {
  // 45 bytes: 12 of header, 29 of name (17 + 5 + 6 and the closing zero), 4 of type and class. The
  // id and the flags are zero.
  const Bytes expected = wire({0,    0,
                               0,    0,
                               0,    1,
                               0,    0,
                               0,    0,
                               0,    0,  // header: one question
                               16,   "_kavrel-zentrove",
                               4,    "_tcp",
                               5,    "local",
                               0,  //
                               0x00, 0x0C,
                               0x00, 0x01});  // PTR, IN, QM (top bit clear)
  EXPECT_EQ(encodeMessage(makeBrowseQuery(kType)), expected);
}

ServiceRecordSet deskSet() {
  return ServiceRecordSet{kType, "Desk",    "quorvane-0123456789ab",
                          41288, {"v=L10"}, {boost::asio::ip::make_address_v4("10.0.0.7")}};
}

TEST(DnsGolden, AnnouncementUsesCompressionAndCacheFlushOnUniqueRecords) {
  // A pointer is two bytes: the top two bits set, then a 14-bit offset from the start of the
  // message, so 0xC0, 0x33 is offset 51. Record lengths count the compressed form: the SRV data is
  // 6 fixed bytes + 22 for the host label + 2 for the pointer = 30 (0x1E). Class 0x8001 is IN with
  // the cache-flush bit; both PTR records leave that bit clear because several responders may hold
  // records under the same name.
  const Bytes expected =
      wire({0x00, 0x00, 0x84, 0x00, 0, 0, 0, 5, 0, 0, 0,
            0,  // response, authoritative, 5 answers
                // @12 PTR _kavrel-zentrove._tcp.local -> Desk.<@12>; "_tcp" @29, "local" @34
            16, "_kavrel-zentrove", 4, "_tcp", 5, "local", 0,            //
            0x00, 0x0C, 0x00, 0x01, 0x00, 0x00, 0x11, 0x94, 0x00, 0x07,  // PTR IN 4500 len 7
            4, "Desk", 0xC0, 0x0C,                                       // "Desk" @51
            // SRV <@51>, cache flush, 120 s, port 41288 -> quorvane-0123456789ab.<@34>
            0xC0, 0x33, 0x00, 0x21, 0x80, 0x01, 0x00, 0x00, 0x00, 0x78, 0x00, 0x1E,  //
            0, 0, 0, 0, 0xA1, 0x48, 21, "quorvane-0123456789ab", 0xC0, 0x22,         // host @76
            // TXT <@51>, cache flush, 4500 s
            0xC0, 0x33, 0x00, 0x10, 0x80, 0x01, 0x00, 0x00, 0x11, 0x94, 0x00, 0x06, 5, "v=L10",
            // A <@76>, cache flush, 120 s
            0xC0, 0x4C, 0x00, 0x01, 0x80, 0x01, 0x00, 0x00, 0x00, 0x78, 0x00, 0x04, 10, 0, 0, 7,
            // PTR _services._dns-sd._udp.<@34> -> <@12>
            9, "_services", 7, "_dns-sd", 4, "_udp", 0xC0, 0x22,  //
            0x00, 0x0C, 0x00, 0x01, 0x00, 0x00, 0x11, 0x94, 0x00, 0x02, 0xC0, 0x0C});
  EXPECT_EQ(encodeMessage(makeAnnouncement(deskSet())), expected);

  // A goodbye is the same message with every TTL zero.
  const DnsMessage goodbye = decodeMessage(encodeMessage(makeAnnouncement(deskSet(), true)));
  // Stops here on a wrong count; with no answers the loop below would pass without checking
  // anything.
  ASSERT_EQ(goodbye.answers.size(), 5u);
  for (const auto& r : goodbye.answers) EXPECT_EQ(r.ttl, 0u);
}

TEST(DnsGolden, ProbeAsksAnyForBothNamesAndCarriesProposedRecords) {
  const DnsMessage probe = decodeMessage(encodeMessage(makeProbe(deskSet())));
  EXPECT_FALSE(probe.isResponse());
  ASSERT_EQ(probe.questions.size(), 2u);
  for (const auto& q : probe.questions) {
    EXPECT_EQ(q.type, static_cast<uint16_t>(RecordType::ANY));
    EXPECT_FALSE(q.unicastResponse);
  }
  EXPECT_EQ(probe.questions[0].name.toString(), "Desk._kavrel-zentrove._tcp.local");
  EXPECT_EQ(probe.questions[1].name.toString(), "quorvane-0123456789ab.local");
  ASSERT_EQ(probe.authorities.size(), 3u);  // SRV, TXT, A
  EXPECT_TRUE(probe.answers.empty());
}

// A response as another responder sends it for "_http._tcp": the answer and its additional
// records, names compressed inside SRV and NSEC data, plus AAAA and NSEC records that we
// do not use.
TEST(DnsGolden, DecodesForeignResponseWithRecordsWeSkip) {
  // The pointers reach back into the data of earlier records: 0xC0, 0x28 is "Printer" at 40, in
  // the PTR data, and 0xC0, 0x44 is "host" at 68, in the SRV data. The TXT length 0x25 is 10 + 8 +
  // 14 + 5 = 37, length bytes included.
  const Bytes packet = wire({0x00, 0x00,        0x84, 0x00,      0,    0,
                             0,    1,           0,    0,         0,    5,  //
                             5,    "_http",     4,    "_tcp",    5,    "local",
                             0,  // @12, local @23
                             0x00, 0x0C,        0x00, 0x01,      0x00, 0x00,
                             0x11, 0x94,        0x00, 0x0A,  //
                             7,    "Printer",   0xC0, 0x0C,  // @40
                             0xC0, 0x28,        0x00, 0x21,      0x80, 0x01,
                             0x00, 0x00,        0x00, 0x78,      0x00, 0x0D,  //
                             0,    0,           0,    0,         0,    80,
                             4,    "host",      0xC0, 0x17,  // host @68
                             0xC0, 0x28,        0x00, 0x10,      0x80, 0x01,
                             0x00, 0x00,        0x11, 0x94,      0x00, 0x25,  //
                             9,    "txtvers=1", 7,    "Path=/x", 13,   "path=/ignored",
                             4,    "flag",  //
                             0xC0, 0x44,        0x00, 0x01,      0x80, 0x01,
                             0x00, 0x00,        0x00, 0x78,      0x00, 0x04,
                             192,  168,         1,    9,         0xC0, 0x44,
                             0x00, 0x1C,        0x80, 0x01,      0x00, 0x00,
                             0x00, 0x78,        0x00, 0x10,  // AAAA
                             0xFE, 0x80,        0,    0,         0,    0,
                             0,    0,           0,    0,         0,    0,
                             0,    0,           0,    1,  //
                             0xC0, 0x44,        0x00, 0x2F,      0x80, 0x01,
                             0x00, 0x00,        0x00, 0x78,      0x00, 0x08,  // NSEC
                             0xC0, 0x44,        0x00, 0x04,      0x40, 0x00,
                             0x00, 0x08});
  const DnsMessage m = decodeMessage(packet);
  ASSERT_TRUE(m.isResponse());
  ASSERT_EQ(m.answers.size(), 1u);
  ASSERT_EQ(m.additionals.size(), 5u);
  EXPECT_EQ(std::get<PtrRecordData>(m.answers[0].data).target.toString(),
            "Printer._http._tcp.local");
  const auto& srv = m.additionals[0];
  // The class on the wire is 0x8001; the decoder hands its top bit over as cacheFlush and leaves
  // the plain class.
  EXPECT_TRUE(srv.cacheFlush);
  EXPECT_EQ(srv.rclass, kClassIn);
  EXPECT_EQ(srv.name.toString(), "Printer._http._tcp.local");
  EXPECT_EQ(std::get<SrvRecordData>(srv.data).port, 80);
  EXPECT_EQ(std::get<SrvRecordData>(srv.data).target.toString(), "host.local");
  // "Path" and "path" are one key and the first one stands, so "/ignored" is not seen; "flag" has
  // no '=' and maps to an empty value.
  const auto txt = parseTxtStrings(std::get<TxtRecordData>(m.additionals[1].data).strings);
  EXPECT_EQ(txt,
            (std::map<std::string, std::string>{{"txtvers", "1"}, {"path", "/x"}, {"flag", ""}}));
  EXPECT_EQ(std::get<ARecordData>(m.additionals[2].data).address,
            (std::array<uint8_t, 4>{192, 168, 1, 9}));
  EXPECT_EQ(m.additionals[3].type, 28);
  EXPECT_EQ(std::get<RawRecordData>(m.additionals[3].data).bytes.size(), 16u);
  EXPECT_EQ(m.additionals[4].type, 47);
  // Still 8 bytes: the name pointer at the start of the raw data is kept as it came, not expanded.
  EXPECT_EQ(std::get<RawRecordData>(m.additionals[4].data).bytes.size(), 8u);
}

TEST(DnsCodec, RoundTripKeepsLabelsWithDotsAndUtf8) {
  DnsMessage m;
  m.id = 0x1234;
  m.flags = DnsMessage::kFlagResponse;
  // Built with prefixed() because the dot belongs to the label; fromDotted() would split the name
  // there.
  const DnsName instance = kType.prefixed("Ana's Mac.mini \xC3\xA9");
  // The empty TXT string in the middle has to survive too, and neighbouring records differ in TTL
  // so that a mix-up shows.
  m.answers = {makePtr(kType, instance, 4500), makeSrv(instance, DnsName({"h", "local"}), 9, 120),
               makeTxt(instance, {"a=1", "", "b"}, 4500),
               makeA(DnsName({"h", "local"}), {1, 2, 3, 4}, 1)};
  const DnsMessage back = decodeMessage(encodeMessage(m));
  EXPECT_EQ(back.id, 0x1234);
  ASSERT_EQ(back.answers.size(), m.answers.size());
  for (std::size_t i = 0; i < m.answers.size(); ++i) {
    EXPECT_TRUE(back.answers[i].sameRecord(m.answers[i])) << i;
    EXPECT_EQ(back.answers[i].ttl, m.answers[i].ttl);
    EXPECT_EQ(back.answers[i].cacheFlush, m.answers[i].cacheFlush);
  }
  EXPECT_EQ(std::get<PtrRecordData>(back.answers[0].data).target.labels[0],
            "Ana's Mac.mini \xC3\xA9");
  // Names compare without regard to ASCII case.
  EXPECT_EQ(DnsName::fromDotted("X._Kavrel-Zentrove._TCP.local"), kType.prefixed("x"));
}

TEST(DnsCodec, EncoderRefusesOversizedLabelsAndTxtStrings) {
  DnsMessage m;
  // One byte over each limit: a label holds 63 bytes, as the top two bits of its length byte mark
  // pointers, and a TXT string holds 255, the most one length byte can say. The 63-byte label at
  // the end shows that the limit itself is allowed.
  m.answers = {makePtr(kType, kType.prefixed(std::string(64, 'a')), 1)};
  EXPECT_THROW(encodeMessage(m), DnsEncodeError);
  m.answers = {makeTxt(kType.prefixed("a"), {std::string(256, 'x')}, 1)};
  EXPECT_THROW(encodeMessage(m), DnsEncodeError);
  m.answers = {makePtr(kType, kType.prefixed(std::string(63, 'a')), 1)};
  EXPECT_NO_THROW(encodeMessage(m));
}

// One packet that must not decode. `error` is a piece of the message expected from DnsDecodeError,
// which tells that the intended check refused it.
struct RejectCase {
  const char* what;
  Bytes bytes;
  const char* error;
};

// A 12-byte response header with the given section counts, high byte first: 3000 goes out as 0x0B,
// 0xB8. Nothing ties the counts to what follows, so the cases can claim more than they carry.
Bytes header(int qd, int an, int ns = 0, int ar = 0) {
  return wire({0, 0, 0x84, 0, qd >> 8, qd & 0xFF, an >> 8, an & 0xFF, ns >> 8, ns & 0xFF, ar >> 8,
               ar & 0xFF});
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Five labels of 63 bytes are 5 * 64 + 1 = 321 bytes. Each label is legal, so only the limit on
// the whole name can refuse it.
Bytes longName() {
  Bytes out;
  for (int i = 0; i < 5; ++i) {
    out.push_back(63);
    out.insert(out.end(), 63, 'a');
  }
  out.push_back(0);
  return out;
}

TEST(DnsCodec, DecoderRejectsMalformedPackets) {
  const Bytes question_tail = wire({0, 1, 0, 1});
  const Bytes rr = wire({0x00, 0x01, 0x00, 0x01, 0, 0, 0, 1});  // A IN ttl 1, then length
  // The first question starts at offset 12, right after the header, so {0xC0, 12} there points to
  // itself. The forward pointer aims at 12 + 2 + 4 = 18, where a well-formed name "a" lies, so
  // only the rule that pointers go backwards can refuse it. In the PTR case the record claims 4
  // bytes and its name takes 3; in the SRV case the 6 fixed bytes use up the record and no target
  // is left.
  const std::vector<RejectCase> cases = {
      {"shorter than a header", Bytes(11, 0), "header"},
      {"pointer to itself", header(1, 0) + wire({0xC0, 12}) + question_tail, "backwards"},
      {"pointer back into the same name", header(1, 0) + wire({1, "a", 0xC0, 12}) + question_tail,
       "backwards"},
      {"forward pointer", header(1, 0) + wire({0xC0, 18}) + question_tail + wire({1, "a", 0}),
       "backwards"},
      {"pointer past the end", header(1, 0) + wire({0xC0, 0xFF, 0, 1, 0, 1}), "backwards"},
      {"pointer cut in half", header(1, 0) + wire({3, "abc", 0xC0}), "truncated name pointer"},
      {"extended label type", header(1, 0) + wire({0x41, "a", 0}) + question_tail, "label type"},
      {"label past the end", header(1, 0) + wire({9, "abc", 0, 0, 0, 0, 0, 0}), "truncated"},
      {"name over 255 bytes", header(1, 0) + longName() + question_tail, "255"},
      {"huge question count", header(0xFFFF, 0) + wire({0, 0, 1, 0, 1}), "counts"},
      {"huge record count", header(0, 0, 0, 3000) + Bytes(40, 0), "counts"},
      {"counts beyond the data",
       header(0, 2) + wire({0, 0, 16, 0, 1, 0, 0, 0, 1, 0, 12, 11, "abcdefghijk"}), "truncated"},
      {"record length past the end", header(0, 1) + wire({0}) + rr + wire({0, 40, 1, 2, 3, 4}),
       "truncated record data"},
      {"A record of 5 bytes", header(0, 1) + wire({0}) + rr + wire({0, 5, 1, 2, 3, 4, 5}),
       "A record"},
      {"TXT string past its record",
       header(0, 1) + wire({0, 0, 16, 0, 1, 0, 0, 0, 1, 0, 3, 5, "ab", 0, 0, 0, 0}), "TXT"},
      {"PTR name shorter than its record",
       header(0, 1) + wire({0, 0, 12, 0, 1, 0, 0, 0, 1, 0, 4, 1, "a", 0, 0}), "PTR"},
      {"SRV without a target",
       header(0, 1) + wire({0, 0, 33, 0, 1, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 80}), "SRV"},
      {"record header cut short", header(0, 1) + wire({1, "a", 0, 0, 1, 0, 1, 0, 0, 0, 0}),
       "truncated record length"},
  };
  for (const auto& c : cases) {
    try {
      decodeMessage(c.bytes);
      // Not fatal, so the remaining cases still run. Another exception type would leave the loop
      // and fail the test as a whole.
      ADD_FAILURE() << c.what << ": decoded";
    } catch (const DnsDecodeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

TEST(TxtEntries, EncodeKeepsOrderAndLimitsEachEntryTo255Bytes) {
  EXPECT_EQ(encodeTxtEntries({{"v", "L10"}, {"fp", "AB"}, {"ip4", "10.0.0.1"}}),
            (std::vector<std::string>{"v=L10", "fp=AB", "ip4=10.0.0.1"}));
  // No entries still give one empty string, since a TXT record has to hold at least one.
  EXPECT_EQ(encodeTxtEntries({}), std::vector<std::string>{""});
  // "ip4=" takes 4 bytes, so 251 more reach the limit of 255 and 252 go past it.
  EXPECT_EQ(encodeTxtEntries({{"ip4", std::string(251, '1')}}).front().size(), 255u);
  EXPECT_THROW(encodeTxtEntries({{"ip4", std::string(252, '1')}}), DnsEncodeError);
  EXPECT_THROW(encodeTxtEntries({{"", "x"}}), DnsEncodeError);
  EXPECT_THROW(encodeTxtEntries({{"a=b", "x"}}), DnsEncodeError);
}

TEST(TxtEntries, ParseIsCaseInsensitiveAndFirstOccurrenceWins) {
  // Only the first '=' splits, so "e=a=b" is key "e" with value "a=b". Entries with an empty key
  // are dropped.
  EXPECT_EQ(parseTxtStrings({"FP=abc", "fp=other", "V=L10", "=orphan", "", "bare", "e=a=b"}),
            (std::map<std::string, std::string>{
                {"fp", "abc"}, {"v", "L10"}, {"bare", ""}, {"e", "a=b"}}));
}

TEST(ServiceNames, InstanceLabelsAreCutOnUtf8Boundaries) {
  struct Case {
    std::string name;
    std::size_t bytes;
  };
  // Characters of 2, 3 and 4 bytes are cut before the one that would cross 63: 31 * 2 = 62, 21 * 3
  // = 63, 15 * 4 = 60. Spaces at the ends are kept.
  const std::vector<Case> cases = {
      {std::string(70, 'a'), 63},
      {[] {
         std::string s;
         for (int i = 0; i < 32; ++i) s += "\xC3\xA9";
         return s;
       }(),
       62},
      {[] {
         std::string s;
         for (int i = 0; i < 22; ++i) s += "\xE2\x82\xAC";
         return s;
       }(),
       63},
      {[] {
         std::string s;
         for (int i = 0; i < 16; ++i) s += "\xF0\x9F\x98\x80";
         return s;
       }(),
       60},
      {"  Desk  ", 8},
  };
  for (const auto& c : cases) {
    const std::string label = instanceLabel(c.name);
    EXPECT_EQ(label.size(), c.bytes) << c.name;
    EXPECT_EQ(label, c.name.substr(0, c.bytes));
  }
  EXPECT_THROW(instanceLabel(""), MdnsError);
}

TEST(ServiceNames, ConflictRenamingCountsUpWithinOneLabel) {
  // A suffix counts only with a number in it that has no leading zero. "(2)" has no name in front
  // of it and is treated as a plain name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Desk", "Desk (2)"},       {"Desk (2)", "Desk (3)"},
      {"Desk (9)", "Desk (10)"},  {"Desk (0)", "Desk (0) (2)"},
      {"Desk ()", "Desk () (2)"}, {"Desk (x)", "Desk (x) (2)"},
      {"(2)", "(2) (2)"},         {std::string(63, 'a'), std::string(59, 'a') + " (2)"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(nextInstanceName(in), out) << in;

  std::string wide;
  for (int i = 0; i < 21; ++i) wide += "\xE2\x82\xAC";  // 63 bytes
  const std::string next = nextInstanceName(wide);
  EXPECT_LE(next.size(), kMaxLabelBytes);
  // 59 bytes are left beside the suffix; 19 characters take 57 and a twentieth would need 60.
  EXPECT_EQ(next, wide.substr(0, 57) + " (2)");  // 19 whole characters kept
}

TEST(ServiceNames, ServiceTypesAreChecked) {
  EXPECT_EQ(serviceTypeName("_kavrel-zentrove._tcp").toString(), "_kavrel-zentrove._tcp.local");
  EXPECT_EQ(serviceTypeName("_http._udp.local.").toString(), "_http._udp.local");
  EXPECT_EQ(serviceTypeText(serviceTypeName("_http._tcp")), "_http._tcp");
  // In order: nothing at all, a protocol without a service, no underscore, an unknown protocol,
  // three labels that do not end in "local", and 17 bytes after the underscore where 15 are
  // allowed.
  for (const char* bad :
       {"", "_tcp", "http._tcp", "_http._sctp", "_a._b._tcp", "_kavrel-zentrove-x._tcp"}) {
    EXPECT_THROW(serviceTypeName(bad), MdnsError) << bad;
  }
  const std::string host = randomHostLabel();
  EXPECT_EQ(host.rfind("quorvane-", 0), 0u);
  EXPECT_EQ(host.size(), 21u);
  EXPECT_NE(host, randomHostLabel());
}

}  // namespace
}  // namespace qv::mdns
