#pragma once
// A local file chosen for upload. Its bytes can be opened any number of times (a retry
// reads them again); `release` frees what the source holds and runs once, however often
// it is called.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "client/byte_reader.hpp"
#include "records/ui_port.hpp"

namespace qv {

// Reads a local file chunk by chunk on the blocking pool; the file is opened on the first
// read and closed at its end or when the reader is dropped.
ByteReader makeFileReader(std::filesystem::path path);

class UploadSource {
 public:
  using Opener = std::function<ByteReader()>;
  using Releaser = std::function<void()>;

  UploadSource(std::string name, std::int64_t size, std::optional<std::string> mimeType,
               std::optional<std::int64_t> modifiedMs,
               std::optional<std::filesystem::path> localFile, Opener opener,
               Releaser releaser = {});
  ~UploadSource();
  UploadSource(const UploadSource&) = delete;
  UploadSource& operator=(const UploadSource&) = delete;

  const std::string& id() const { return id_; }
  const std::string& name() const { return name_; }
  std::int64_t size() const { return size_; }
  const std::optional<std::string>& mimeType() const { return mimeType_; }
  const std::optional<std::int64_t>& modifiedMs() const { return modifiedMs_; }
  const std::optional<std::filesystem::path>& localFile() const { return localFile_; }

  // A fresh stream of the file's bytes from the start.
  ByteReader openRead() const;
  // Only the first call frees anything; a released source cannot be opened.
  void release();
  bool released() const { return released_; }

 private:
  std::string id_;
  std::string name_;
  std::int64_t size_;
  std::optional<std::string> mimeType_;
  std::optional<std::int64_t> modifiedMs_;
  std::optional<std::filesystem::path> localFile_;
  Opener opener_;
  Releaser releaser_;
  bool released_ = false;
};

using UploadSourcePtr = std::shared_ptr<UploadSource>;

// A local file dropped or copied onto the window; `name` replaces its base name when given.
// Blocking (reads the file's status); throws std::filesystem::filesystem_error.
UploadSourcePtr makeDroppedUploadSource(const std::filesystem::path& path,
                                        std::optional<std::string> name = std::nullopt);
// A file returned by the platform's file picker. Blocking (reads the path's status).
UploadSourcePtr makePickedUploadSource(const PickedFile& picked);

}  // namespace qv
