// Failures reach people as translated sentences chosen by their kind and code, never as an
// exception's own text.

#include "client/error_texts.hpp"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <stdexcept>
#include <string>
#include <system_error>

#include "client/peer_api_error.hpp"
#include "host/file_operation_error.hpp"
#include "platform/protocol/error_codes.hpp"
#include "translations/locale_state.hpp"
#include "translations/texts.hpp"

namespace qv {
namespace {

TEST(ErrorTexts, EachKindReadsAsItsTranslatedSentence) {
  // The language is state shared by the whole process, so the test sets it first and puts English
  // back at the end.
  i18n::applyLocale(i18n::AppLocale::en);
  // Copied into strings while English is active, so the expected values stay English after the
  // switch to German below.
  const std::string portInUse(i18n::t().network.portInUse());
  const std::string general(i18n::t().common.unexpectedError());
  // Address in use must be recognised from both the Boost and the standard error category. Texts
  // such as "disk on fire" or "EBUSY" must not appear in the result; only errors already worded
  // for people, UserFacingError and a peer's answer, pass their own text on. A thrown int and a
  // null pointer get the general sentence.
  const struct {
    const char* name;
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
      {"a peer's answer",
       std::make_exception_ptr(
           PeerApiError(std::string(filecode::kNameConflict), "Name taken here")),
       "Name taken here"},
      {"a file operation's code",
       std::make_exception_ptr(FileOperationException(filecode::kEntryBusy, "EBUSY")),
       std::string(i18n::t().browser.itemBusy())},
      {"a file operation without a sentence",
       std::make_exception_ptr(FileOperationException("somethingNew", "disk on fire")),
       std::string(i18n::t().browser.fileOperationFailed())},
      {"not an exception", std::make_exception_ptr(42), general},
      {"none", nullptr, general},
  };
  for (const auto& c : cases) EXPECT_EQ(errorText(c.error), c.expected) << c.name;

  i18n::applyLocale(i18n::AppLocale::de);
  // The same exception object now reads in German. The inequality that follows catches a switch
  // that had no effect, which the comparison with the current translation alone would miss.
  EXPECT_EQ(errorText(cases[0].error), std::string(i18n::t().network.portInUse()));
  EXPECT_NE(errorText(cases[0].error), portInUse);
  EXPECT_EQ(errorText(coreNotRunningError()), std::string(i18n::t().common.appClosing()));
  EXPECT_NE(errorText(coreNotRunningError()), std::string(i18n::t().common.unexpectedError()));
  i18n::applyLocale(i18n::AppLocale::en);
}

// A kept failure is read in the language shown when it is read, not when it happened.
TEST(ErrorTexts, AKeptFailureReadsInTheLanguageShownNow) {
  i18n::applyLocale(i18n::AppLocale::en);
  // The kept value holds the failure's kind and code rather than a finished sentence, so the
  // sentence can be chosen at each reading.
  const UserError kept =
      describeError(std::make_exception_ptr(FileOperationException(filecode::kEntryBusy)));
  const std::string english = errorText(kept);
  i18n::applyLocale(i18n::AppLocale::de);
  EXPECT_EQ(errorText(kept), std::string(i18n::t().browser.itemBusy()));
  // Without this check the test would also pass if both languages gave the same sentence.
  EXPECT_NE(errorText(kept), english);
  i18n::applyLocale(i18n::AppLocale::en);
}

TEST(ErrorTexts, UploadFailuresNameTheirCauseOrReadAsInterrupted) {
  i18n::applyLocale(i18n::AppLocale::en);
  const std::string interrupted(i18n::t().transfers.uploadInterrupted());
  // A peer's own words are shown, except for a full destination: there the code wins, and "Disque
  // plein" gives way to our sentence in the reader's language. A local code without a sentence
  // falls back to the interrupted text here, while errorText answers the same code with its
  // general file operation sentence.
  const struct {
    const char* name;
    UserError error;
    std::string expected;
  } cases[] = {
      {"the destination's answer",
       {ErrorKind::peer, std::string(filecode::kNameConflict), "Taken"},
       "Taken"},
      {"a full destination in our words",
       {ErrorKind::peer, std::string(filecode::kInsufficientSpace), "Disque plein"},
       std::string(i18n::t().browser.insufficientSpace())},
      {"a local code with a sentence",
       {ErrorKind::fileOperation, std::string(filecode::kReadOnlyVolume), {}},
       std::string(i18n::t().browser.destinationReadOnly())},
      {"a local code without one", {ErrorKind::fileOperation, "somethingNew", {}}, interrupted},
      {"anything else", {}, interrupted},
  };
  for (const auto& c : cases) EXPECT_EQ(uploadErrorText(c.error), c.expected) << c.name;
}

}  // namespace
}  // namespace qv
