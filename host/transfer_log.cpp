/*
 * Turns a failed transfer into one warning: the overloads that take an exception reduce it to text
 * and end in the text overload, which builds the message and writes it.
 */
#include "host/transfer_log.hpp"

#include <string>

namespace qv {

const log::Logger& transferLogger() {
  static const log::Logger instance("Transfers");
  return instance;
}

void logTransferFailure(std::string_view operation, std::string_view path, std::string_view cause) {
  std::string message(operation);
  message += " failed";
  if (!path.empty()) {
    message += ": ";
    message += path;
  }
  transferLogger().warning(message, cause);
}

void logTransferFailure(std::string_view operation, std::string_view path,
                        std::exception_ptr cause) {
  try {
    // The pointer must hold an exception, since rethrowing a null one is undefined.
    std::rethrow_exception(cause);
  } catch (const FileOperationException& error) {
    logTransferFailure(operation, path, error);
  } catch (...) {
    logTransferFailure(operation, path, log::exceptionText(cause));
  }
}

void logTransferFailure(std::string_view operation, std::string_view path,
                        const FileOperationException& cause) {
  // Code "c" with cause "x" logs "c: x".
  logTransferFailure(operation, path,
                     cause.cause().empty() ? cause.code() : cause.code() + ": " + cause.cause());
}

}  // namespace qv
