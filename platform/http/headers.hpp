#pragma once
// Header lists as sent and received: names keep the case they were given; lookups ignore case.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

bool headerNameEquals(std::string_view a, std::string_view b);
// The first value of the header, or none.
std::optional<std::string_view> findHeader(const Headers& headers, std::string_view name);
// Replaces every header of that name by one with the given value.
void setHeader(Headers& headers, std::string name, std::string value);

}  // namespace qv::http
