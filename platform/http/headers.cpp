/*
 * Searches header lists linearly, folding only ASCII letters so that the locale has no influence.
 * A found value is a view into the list, so changing the list can invalidate it.
 */
#include "platform/http/headers.hpp"

#include <algorithm>

namespace qv::http {

namespace {
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool headerNameEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string_view> findHeader(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (headerNameEquals(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

void setHeader(Headers& headers, std::string name, std::string value) {
  // Must come before the move below, because the comparison reads `name`. The new entry lands at
  // the end of the list, wherever the old one stood.
  std::erase_if(headers, [&](const auto& h) { return headerNameEquals(h.first, name); });
  headers.emplace_back(std::move(name), std::move(value));
}

}  // namespace qv::http
