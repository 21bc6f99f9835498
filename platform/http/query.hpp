#pragma once
// Query parameters of a request target, decoded the way browsers and form encoders write
// them: pairs split at "&" and the first "=", "+" read as a blank, %XX sequences decoded
// (a malformed sequence is kept as it stands). Keys may repeat; their order is kept.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::http {

class QueryParams {
 public:
  QueryParams() = default;
  // `raw` is the text after "?", still percent-encoded.
  static QueryParams parse(std::string_view raw);

  bool has(std::string_view key) const;
  // The first value of the key, or none when the key is absent ("a" and "a=" give "").
  std::optional<std::string> get(std::string_view key) const;
  std::vector<std::string> getAll(std::string_view key) const;
  const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

// Percent-decodes `text`; with `plusIsSpace` a "+" becomes a blank (query components).
std::string percentDecode(std::string_view text, bool plusIsSpace);
// Percent-encodes every byte outside the URI unreserved set (A-Z a-z 0-9 - . _ ~).
std::string percentEncodeComponent(std::string_view text);

}  // namespace qv::http
