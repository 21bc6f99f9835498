/*
 * Turns a caught exception into a plain BrowserError and later turns that value into text for the
 * user. describeError sorts by exception type; the text functions then work from the stored fields
 * alone, so the exception need not stay alive.
 */
#include "screens/browser/browser_errors.hpp"

#include "client/file_error_text.hpp"
#include "client/peer_api_error.hpp"
#include "host/file_operation_error.hpp"
#include "platform/protocol/error_codes.hpp"
#include "translations/texts.hpp"

namespace qv::screens {

QString BrowserError::snackText() const {
  return kind == BrowserErrorKind::fileOperation
             ? QString::fromStdString(fileErrorText(code.toStdString()))
             : message;
}

QString BrowserError::kindName() const {
  switch (kind) {
    case BrowserErrorKind::peer:
      return QStringLiteral("peer");
    case BrowserErrorKind::fileOperation:
      return QStringLiteral("fileOperation");
    case BrowserErrorKind::other:
      break;
  }
  return QStringLiteral("other");
}

QString loadErrorText(const BrowserError& error, const QString& deviceName) {
  const std::string code = error.code.toStdString();
  std::string text;
  // A peer error is judged by its code, and a code not named here gets the general text. A file
  // operation error gets the same text whatever its code.
  if (error.kind == BrowserErrorKind::peer && code == filecode::kReadNotAllowed) {
    text = i18n::t().browser.browsingDisabled(deviceName.toStdString());
  } else if (error.kind == BrowserErrorKind::fileOperation ||
             (error.kind == BrowserErrorKind::peer &&
              (code == filecode::kRootUnavailable || code == filecode::kEntryUnavailable))) {
    text = i18n::t().browser.itemNoLongerAccessible();
  } else {
    text = i18n::t().browser.loadFailed();
  }
  return QString::fromStdString(text);
}

BrowserError describeError(std::exception_ptr error) {
  try {
    // The error must not be null. The specific handlers stand before std::exception, so that its
    // handler cannot take their errors first.
    std::rethrow_exception(error);
  } catch (const PeerApiError& e) {
    return {BrowserErrorKind::peer, QString::fromStdString(e.code),
            QString::fromStdString(e.message)};
  } catch (const FileOperationException& e) {
    return {BrowserErrorKind::fileOperation, QString::fromStdString(e.code()),
            QString::fromUtf8(e.what())};
  } catch (const std::exception& e) {
    return {BrowserErrorKind::other, {}, QString::fromUtf8(e.what())};
  } catch (...) {
  }
  // Anything thrown that is not a std::exception ends as kind other without text.
  return {};
}

}  // namespace qv::screens
