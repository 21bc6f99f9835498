#pragma once
// Names of DNS-SD services: service types, instance labels and the renaming DNS-SD uses
// when an instance name is already taken.

#include <string>
#include <string_view>

#include "platform/mdns/dns_message.hpp"

namespace qv::mdns {

// "_name._tcp" (or "_udp", optionally followed by ".local") as a name under "local".
// Raises MdnsError(badArgument) for anything else.
DnsName serviceTypeName(std::string_view serviceType);
// The service type as given to users: "_name._tcp" without the domain.
std::string serviceTypeText(const DnsName& typeName);

// An instance label: cut to 63 bytes on a UTF-8 boundary; empty raises MdnsError.
std::string instanceLabel(std::string_view name);

// The next name after a conflict: "Name" -> "Name (2)", "Name (2)" -> "Name (3)", keeping
// the result within one label.
std::string nextInstanceName(std::string_view name);

// A fresh random host label "quorvane-<12 hex digits>".
std::string randomHostLabel();

}  // namespace qv::mdns
