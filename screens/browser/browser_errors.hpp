#pragma once
// What the browser keeps of a failed request: the kind of error and its code and text, read
// on the GUI thread long after the exception is gone.

#include <QString>
#include <exception>

namespace qv::screens {

enum class BrowserErrorKind { peer, fileOperation, other };

struct BrowserError {
  BrowserErrorKind kind = BrowserErrorKind::other;
  QString code;     // empty for other errors
  QString message;  // the error's own text

  // The error snack bar's text: a peer error's message, the translated sentence of a file
  // operation's code, else the text.
  QString snackText() const;
  QString kindName() const;
};

BrowserError describeError(std::exception_ptr error);

// The text shown in place of the entries when a listing failed: browsing refused names the
// device; a shared folder or item that is gone, or any failure of this device's own files,
// says it is no longer accessible; anything else is one general failure text.
QString loadErrorText(const BrowserError& error, const QString& deviceName);

}  // namespace qv::screens
