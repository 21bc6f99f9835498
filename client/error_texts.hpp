#pragma once
// What people read of a failure, for every screen and the shell: one typed table. A failure
// is kept as its kind and code (`describeError`), read on the GUI thread long after the
// exception is gone, and each text is the language file's sentence for that kind and code in
// the language shown when it is read. An exception's own words (a system call's "bind: Address
// already in use", a library's English) are for the log only; the words shown as they are
// come from a peer's answer or were worded for the person when raised.

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv {

// A failure already worded for the person who meets it, in the language shown when it was
// raised: its text is shown as it is.
class UserFacingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a screen's request answers once the app core it asked is gone (the program is ending).
std::exception_ptr coreNotRunningError();

enum class ErrorKind {
  peer,           // a peer refused the request: its code and its own answer
  fileOperation,  // this device's file layer: a code
  worded,         // a `UserFacingError`
  portInUse,      // the server's port is taken
  other,          // anything else: the general sentence
};

struct UserError {
  ErrorKind kind = ErrorKind::other;
  std::string code;   // a peer's or a file operation's code, else empty
  std::string words;  // a peer's answer or a worded failure's text, else empty
  bool operator==(const UserError&) const = default;
};

UserError describeError(std::exception_ptr error);

// The text of a failure anywhere a person reads one (snack bars, dialogs, start-up): a
// peer's answer, a file operation's sentence, a worded text, the port in use, else the
// general failure.
std::string errorText(const UserError& error);
std::string errorText(std::exception_ptr error);

// The sentence of a file operation's code; codes without one read as the generic file
// operation failure, never as the code.
std::string fileErrorText(std::string_view code);

// Opening a device whose owner turned browsing off names the device; else `errorText`.
std::string openDeviceErrorText(const UserError& error, std::string_view deviceName);

// Shown in place of a folder's entries when its listing failed: browsing refused names the
// device; a shared folder or item that is gone, or any failure of this device's own files,
// says it is no longer accessible; anything else is one general failure text.
std::string loadErrorText(const UserError& error, std::string_view deviceName);

// A failed upload's line: a refused file shows the destination's answer, except for a full
// disk, which its code says in this person's language; this device's file layer names the
// cause when its code has a sentence; everything else reads as an interrupted upload.
std::string uploadErrorText(const UserError& error);

}  // namespace qv
