#pragma once
// Failures as a person reads them: a translated sentence for each kind of error the screens
// and the start-up report, and a general one for the rest. An exception's own text (a
// system call's "bind: Address already in use", or no text at all) is for the log only.

#include <exception>
#include <stdexcept>
#include <string>

namespace qv::screens {

// A failure already worded for the person who meets it, in the language shown when it was
// raised: its text is shown as it is.
class UserFacingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a screen's request answers once the app core it asked is gone (the program is ending).
std::exception_ptr coreNotRunningError();

// In the language shown now.
std::string userErrorText(std::exception_ptr error);

}  // namespace qv::screens
