#pragma once
// Failures as a person reads them: a translated sentence for each kind of error the screens
// and the start-up report, and a general one for the rest. An exception's own text (a
// system call's "bind: Address already in use", or no text at all) is for the log only.

#include <exception>
#include <string>

namespace qv::screens {

// In the language shown now.
std::string userErrorText(std::exception_ptr error);

}  // namespace qv::screens
