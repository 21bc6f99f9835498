#pragma once
// The messages the browser and responder put on the wire, built in one place so their
// exact bytes can be checked.

#include <boost/asio/ip/address_v4.hpp>
#include <string>
#include <vector>

#include "platform/mdns/dns_message.hpp"

namespace qv::mdns {

// RFC 6762 section 10: records naming a host live 120 s, the others 75 minutes.
constexpr uint32_t kHostRecordTtl = 120;
constexpr uint32_t kOtherRecordTtl = 4500;

// The records of one advertised instance.
struct ServiceRecordSet {
  DnsName typeName;       // "_x._tcp.local"
  std::string instance;   // the instance label
  std::string hostLabel;  // host name without ".local"
  uint16_t port = 0;
  std::vector<std::string> txtStrings;
  std::vector<boost::asio::ip::address_v4> addresses;

  DnsName instanceName() const { return typeName.prefixed(instance); }
  DnsName hostName() const { return DnsName({hostLabel, "local"}); }
  // SRV and TXT of the instance.
  std::vector<DnsRecord> instanceRecords() const;
  std::vector<DnsRecord> addressRecords() const;
  // PTR, SRV, TXT, A..., and the PTR of the service-type enumeration.
  std::vector<DnsRecord> all() const;
};

// A QM query for the PTR records of `typeName` with the given known answers.
DnsMessage makeBrowseQuery(const DnsName& typeName, std::vector<DnsRecord> knownAnswers = {});
// ANY questions (QM) for the instance and host names, the proposed records as authority.
DnsMessage makeProbe(const ServiceRecordSet& set);
// An unsolicited response holding every record; `goodbye` gives them TTL 0.
DnsMessage makeAnnouncement(const ServiceRecordSet& set, bool goodbye = false);

}  // namespace qv::mdns
