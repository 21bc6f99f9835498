#pragma once
// The one error every record serializer raises. Its text is for logs and error displays
// only: request handlers map it to their own replies and never send it to a peer.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

enum class CodecOperation { decode, encode, compare, textForm };

std::string_view codecOperationName(CodecOperation operation);

class RecordCodecError : public std::runtime_error {
 public:
  // `path` runs from the record id down to the failing key, outermost first; list
  // positions appear as "[i]".
  RecordCodecError(CodecOperation operation, std::vector<std::string> path, std::string cause);

  CodecOperation operation() const noexcept { return operation_; }
  const std::vector<std::string>& path() const noexcept { return path_; }
  const std::string& cause() const noexcept { return cause_; }

  // "FileListDto.entries[2].kind"
  std::string pathText() const;

  // Adds an outer segment while the error unwinds through enclosing values.
  void prependPath(std::string segment);

  const char* what() const noexcept override { return message_.c_str(); }

 private:
  void rebuildMessage();

  CodecOperation operation_;
  std::vector<std::string> path_;
  std::string cause_;
  std::string message_;
};

}  // namespace qv
