/*
 * Turns a caught exception into words for a screen in two steps. First `describeError` reduces it
 * to a `UserError`, a plain value holding a kind, a code and perhaps words; later one of the text
 * functions looks up the sentence for that value. `errorText` is the general lookup, while the
 * open, load and upload variants pick out the cases they word differently. Translations are
 * fetched at each call, so a kept `UserError` without words of its own follows a change of
 * language.
 */
#include "client/error_texts.hpp"

#include <boost/system/system_error.hpp>
#include <system_error>

#include "client/peer_api_error.hpp"
#include "host/file_operation_error.hpp"
#include "platform/protocol/error_codes.hpp"
#include "translations/texts.hpp"

namespace qv {
namespace {

// Takes a portable condition rather than a raw code, because the number for a taken port differs
// by system: Linux reports 98 and Windows sockets 10048, and both map to `address_in_use`. Every
// other condition becomes the default `other` kind.
UserError ofCode(const std::error_condition& condition) {
  if (condition == std::errc::address_in_use) return {ErrorKind::portInUse, {}, {}};
  return {};
}

bool isGone(std::string_view code) {
  return code == filecode::kRootUnavailable || code == filecode::kEntryUnavailable;
}

}  // namespace

std::exception_ptr coreNotRunningError() {
  return std::make_exception_ptr(UserFacingError(std::string(i18n::t().common.appClosing())));
}

UserError describeError(std::exception_ptr error) {
  // Rethrowing a null `exception_ptr` is undefined behaviour, so an absent error is answered
  // first, as `other`.
  if (!error) return {};
  try {
    // Rethrowing is how the stored exception's type is learned: the first matching handler decides
    // the kind. Boost's `system_error` is not a `std::system_error`, so each needs its own
    // handler. Anything unmatched falls through to the default `other`.
    std::rethrow_exception(error);
  } catch (const PeerApiError& e) {
    return {ErrorKind::peer, e.code, e.message};
  } catch (const FileOperationException& e) {
    return {ErrorKind::fileOperation, e.code(), {}};
  } catch (const UserFacingError& e) {
    return {ErrorKind::worded, {}, e.what()};
  } catch (const boost::system::system_error& e) {
    return ofCode(e.code().default_error_condition());
  } catch (const std::system_error& e) {
    return ofCode(e.code().default_error_condition());
  } catch (...) {
  }
  return {};
}

std::string errorText(const UserError& error) {
  switch (error.kind) {
    case ErrorKind::peer:
    case ErrorKind::worded:
      return error.words;
    case ErrorKind::fileOperation:
      return fileErrorText(error.code);
    case ErrorKind::portInUse:
      return std::string(i18n::t().network.portInUse());
    case ErrorKind::other:
      break;
  }
  return std::string(i18n::t().common.unexpectedError());
}

std::string errorText(std::exception_ptr error) {
  return errorText(describeError(error));
}

std::string fileErrorText(std::string_view code) {
  const auto& texts = i18n::t().browser;
  if (code == filecode::kInvalidName) return std::string(texts.invalidName());
  if (isGone(code)) return std::string(texts.itemNoLongerAccessible());
  if (code == filecode::kNameConflict) return std::string(texts.nameAlreadyExists());
  if (code == filecode::kEntryBusy) return std::string(texts.itemBusy());
  if (code == filecode::kReadOnlyVolume) return std::string(texts.destinationReadOnly());
  if (code == filecode::kInsufficientSpace) return std::string(texts.insufficientSpace());
  if (code == filecode::kTrashUnavailable) return std::string(texts.trashUnavailable());
  return std::string(texts.fileOperationFailed());
}

std::string openDeviceErrorText(const UserError& error, std::string_view deviceName) {
  if (error.kind == ErrorKind::peer && error.code == filecode::kReadNotAllowed) {
    return i18n::t().browser.browsingDisabled(std::string(deviceName));
  }
  return errorText(error);
}

std::string loadErrorText(const UserError& error, std::string_view deviceName) {
  const bool peer = error.kind == ErrorKind::peer;
  if (peer && error.code == filecode::kReadNotAllowed) {
    return i18n::t().browser.browsingDisabled(std::string(deviceName));
  }
  // The two origins are treated differently here: any code from this device's file layer counts as
  // no longer accessible, even a busy item, but a peer's code must be one of the two that `isGone`
  // accepts. A peer's other refusals end in the general load failure.
  if (error.kind == ErrorKind::fileOperation || (peer && isGone(error.code))) {
    return std::string(i18n::t().browser.itemNoLongerAccessible());
  }
  return std::string(i18n::t().browser.loadFailed());
}

std::string uploadErrorText(const UserError& error) {
  if (error.kind == ErrorKind::peer) {
    return error.code == filecode::kInsufficientSpace ? fileErrorText(error.code) : error.words;
  }
  if (error.kind == ErrorKind::fileOperation) {
    auto text = fileErrorText(error.code);
    // The generic sentence serves as the sign that `fileErrorText` has no entry for this code. A
    // code given its own sentence there therefore shows up here without a change to this function.
    if (text != i18n::t().browser.fileOperationFailed()) return text;
  }
  return std::string(i18n::t().transfers.uploadInterrupted());
}

}  // namespace qv
