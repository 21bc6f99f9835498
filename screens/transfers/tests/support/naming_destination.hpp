#pragma once

// A destination for the uploads panel's tests: prepare keeps every asked name and hands it
// back unchanged, delete and rename answer as done; how the content goes is the test's own.

#include <map>
#include <string>

#include "client/upload_queue.hpp"

namespace qv::screens::testing {

class NamingDestination : public UploadDestination {
 public:
  asio::awaitable<PrepareUploadResponseDto> prepareUpload(
      FileRootDto, std::string, std::vector<UploadFileMetadataDto> files,
      std::map<std::string, std::string>, std::optional<std::string> sessionId) override {
    PrepareUploadResponseDto reply;
    reply.sessionId = sessionId.value_or("s1");
    for (const auto& file : files) {
      reply.files[file.id] = PreparedUploadFileDto{"t", file.name};
      names[file.id] = file.name;
    }
    co_return reply;
  }
  asio::awaitable<void> cancelUpload(std::string) override { co_return; }
  asio::awaitable<DeleteEntryResponseDto> deleteItem(FileRootDto, FileEntryDto entry,
                                                     std::optional<std::string>) override {
    co_return DeleteEntryResponseDto{entry.relativePath, "trash"};
  }
  asio::awaitable<FileEntryDto> renameItem(FileRootDto, FileEntryDto entry, std::string) override {
    co_return entry;
  }

  // The name asked for each file id.
  std::map<std::string, std::string> names;
};

}  // namespace qv::screens::testing
