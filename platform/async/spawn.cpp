#include "platform/async/spawn.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "platform/logger/logger.hpp"

namespace qv::detail {
namespace {

const log::Logger& logger() {
  static const log::Logger instance("Async");
  return instance;
}

bool isCancellation(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    return e.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

}  // namespace

void logEscapedException(const std::string& purpose, std::exception_ptr error) {
  // A cancelled wait that nobody turned into a value is how some loops end at shut-down:
  // worth a trace, not an alarm.
  if (isCancellation(error)) {
    logger().fine("Task \"" + purpose + "\" ended by cancellation");
    return;
  }
  logger().severe("Task \"" + purpose + "\" failed", log::exceptionText(error));
}

}  // namespace qv::detail
