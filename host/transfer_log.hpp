#pragma once
// Failures of downloads, uploads and changes to shared files go to one logger, "Transfers":
// the operation, the path inside the share and the cause (the OS error, the peer's answer).
// Never a pairing id, a token or the file's content.

#include <exception>
#include <string_view>

#include "host/file_operation_error.hpp"
#include "platform/logger/logger.hpp"

namespace qv {

const log::Logger& transferLogger();

// One warning line: "<operation> failed: <path>", the cause on the line below.
void logTransferFailure(std::string_view operation, std::string_view path, std::string_view cause);
void logTransferFailure(std::string_view operation, std::string_view path,
                        std::exception_ptr cause);
// The file error's code, and the OS error behind it when there was one.
void logTransferFailure(std::string_view operation, std::string_view path,
                        const FileOperationException& cause);

}  // namespace qv
