/*
 * Builds the DNS messages and record lists for browsing, probing, announcing and saying goodbye.
 * ServiceRecordSet turns one service into records, and the make functions place those in the
 * section that gives them their meaning: known answers, proposed records or authoritative answers.
 */
#include "platform/mdns/mdns_messages.hpp"

namespace qv::mdns {

namespace {

const DnsName& servicesName() {
  static const DnsName name = DnsName::fromDotted("_services._dns-sd._udp.local");
  return name;
}

}  // namespace

std::vector<DnsRecord> ServiceRecordSet::instanceRecords() const {
  // The SRV record names a host and gets the short TTL; the TXT record does not and gets the long
  // one.
  return {makeSrv(instanceName(), hostName(), port, kHostRecordTtl),
          makeTxt(instanceName(), txtStrings, kOtherRecordTtl)};
}

std::vector<DnsRecord> ServiceRecordSet::addressRecords() const {
  std::vector<DnsRecord> out;
  for (const auto& a : addresses) out.push_back(makeA(hostName(), a.to_bytes(), kHostRecordTtl));
  return out;
}

std::vector<DnsRecord> ServiceRecordSet::all() const {
  std::vector<DnsRecord> out{makePtr(typeName, instanceName(), kOtherRecordTtl)};
  for (auto& r : instanceRecords()) out.push_back(std::move(r));
  for (auto& r : addressRecords()) out.push_back(std::move(r));
  // Lets a browser that asks which service types exist find this type.
  out.push_back(makePtr(servicesName(), typeName, kOtherRecordTtl));
  return out;
}

DnsMessage makeBrowseQuery(const DnsName& typeName, std::vector<DnsRecord> knownAnswers) {
  DnsMessage q;
  q.questions.push_back(
      DnsQuestion{typeName, static_cast<uint16_t>(RecordType::PTR), false, kClassIn});
  q.answers = std::move(knownAnswers);
  return q;
}

DnsMessage makeProbe(const ServiceRecordSet& set) {
  const auto any = static_cast<uint16_t>(RecordType::ANY);
  DnsMessage m;
  // QM, not QU: port 5353 is shared (SO_REUSEPORT), and a unicast defence of the name
  // could be handed to another socket on this host and the conflict missed.
  m.questions.push_back(DnsQuestion{set.instanceName(), any, false, kClassIn});
  m.questions.push_back(DnsQuestion{set.hostName(), any, false, kClassIn});
  // The proposed data lets two hosts probing at once compare their records and agree on a winner.
  m.authorities = set.instanceRecords();
  for (auto& r : set.addressRecords()) m.authorities.push_back(std::move(r));
  return m;
}

DnsMessage makeAnnouncement(const ServiceRecordSet& set, bool goodbye) {
  DnsMessage m;
  m.flags = DnsMessage::kFlagResponse | DnsMessage::kFlagAuthoritative;
  m.answers = set.all();
  if (goodbye) {
    // Only the TTL changes; name and data must stay the same for receivers to match the records
    // they hold.
    for (auto& r : m.answers) r.ttl = 0;
  }
  return m;
}

}  // namespace qv::mdns
