#pragma once
// The Content-Disposition of a download: the name as an ASCII fallback for old clients and
// in full, percent-encoded UTF-8.

#include <string>
#include <string_view>

namespace qv {

// attachment; filename="<ASCII fallback>"; filename*=UTF-8''<percent-encoded name>. In the
// fallback, controls, quotes and backslashes become "_", and so does every character past
// ASCII, once per UTF-16 code unit (a byte that is not strict UTF-8 counts as one).
std::string contentDisposition(std::string_view name);

}  // namespace qv
