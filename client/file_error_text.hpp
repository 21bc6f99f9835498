#pragma once
// The text a user reads for a failed file operation of this device: the translated sentence
// of its code, never the code itself.

#include <string>
#include <string_view>

namespace qv {

// Codes without a sentence of their own read as the generic failure.
std::string fileErrorText(std::string_view code);

}  // namespace qv
