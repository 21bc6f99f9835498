// Failures reach people as translated sentences, never as an exception's own text.

#include "screens/common/error_text.hpp"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <stdexcept>
#include <string>
#include <system_error>

#include "translations/locale_state.hpp"
#include "translations/texts.hpp"

namespace qv::screens {
namespace {

TEST(UserErrorText, EachKindReadsAsItsTranslatedSentence) {
  i18n::applyLocale(i18n::AppLocale::en);
  // Both sentences are copied into strings while English is active, because the checks after the
  // switch to German still compare against the English wording.
  const std::string portInUse(i18n::t().network.portInUse());
  const std::string general(i18n::t().common.unexpectedError());
  const struct {
    const char* name;
    // An exception_ptr can hold a value of any thrown type, so the table can also carry the thrown
    // int 42 and a null pointer, both expected to read as the general sentence.
    std::exception_ptr error;
    std::string expected;
  } cases[] = {
      {"asio bind",
       std::make_exception_ptr(
           boost::system::system_error(boost::asio::error::address_in_use, "bind")),
       portInUse},
      {"std bind",
       std::make_exception_ptr(
           std::system_error(std::make_error_code(std::errc::address_in_use), "bind")),
       portInUse},
      {"other system error",
       std::make_exception_ptr(
           boost::system::system_error(boost::asio::error::connection_refused, "connect")),
       general},
      {"runtime error", std::make_exception_ptr(std::runtime_error("disk on fire")), general},
      {"worded for the user", std::make_exception_ptr(UserFacingError("Pick another folder.")),
       "Pick another folder."},
      {"core gone", coreNotRunningError(), std::string(i18n::t().common.appClosing())},
      {"not an exception", std::make_exception_ptr(42), general},
      {"none", nullptr, general},
  };
  for (const auto& c : cases) EXPECT_EQ(userErrorText(c.error), c.expected) << c.name;

  // The same exception object is read again under German, which shows that the sentence depends on
  // the locale at the time of the call, not at the time of the failure.
  i18n::applyLocale(i18n::AppLocale::de);
  EXPECT_EQ(userErrorText(cases[0].error), std::string(i18n::t().network.portInUse()));
  // Without this check, the line above would also pass if both languages gave the same sentence.
  EXPECT_NE(userErrorText(cases[0].error), portInUse);
  EXPECT_EQ(userErrorText(coreNotRunningError()), std::string(i18n::t().common.appClosing()));
  EXPECT_NE(userErrorText(coreNotRunningError()), std::string(i18n::t().common.unexpectedError()));
  // The locale is shared by the whole process, so English is put back for the tests that run
  // afterwards.
  i18n::applyLocale(i18n::AppLocale::en);
}

}  // namespace
}  // namespace qv::screens
