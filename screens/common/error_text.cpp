/*
 * Maps an exception to a sentence for the user: text already worded for people passes through,
 * system errors are matched by condition, and the rest get the general sentence.
 */
#include "screens/common/error_text.hpp"

#include <boost/system/system_error.hpp>
#include <system_error>

#include "translations/texts.hpp"

namespace qv::screens {
namespace {

std::string textOfCode(const std::error_condition& condition) {
  if (condition == std::errc::address_in_use) {
    return std::string(i18n::t().network.portInUse());
  }
  return std::string(i18n::t().common.unexpectedError());
}

}  // namespace

std::exception_ptr coreNotRunningError() {
  return std::make_exception_ptr(UserFacingError(std::string(i18n::t().common.appClosing())));
}

std::string userErrorText(std::exception_ptr error) {
  if (!error) return std::string(i18n::t().common.unexpectedError());
  // Rethrowing is how the type behind an exception_ptr is found.
  try {
    std::rethrow_exception(error);
  } catch (const UserFacingError& e) {
    return e.what();
  } catch (const boost::system::system_error& e) {
    // The default condition turns a platform's own code into the portable one that textOfCode
    // compares with.
    return textOfCode(e.code().default_error_condition());
  } catch (const std::system_error& e) {
    return textOfCode(e.code().default_error_condition());
  } catch (...) {
  }
  return std::string(i18n::t().common.unexpectedError());
}

}  // namespace qv::screens
