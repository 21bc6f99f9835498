#include "client/local_file_source.hpp"

#include <deque>

#include "host/file_operation_error.hpp"
#include "host/shared_root_file_system.hpp"
#include "records/persistence_service.hpp"
#include "translations/texts.hpp"

namespace qv {

namespace {

CancelTest cancelTestOf(const CancelTokenPtr& cancel) {
  return [cancel] { return cancel && cancel->isCancelled(); };
}

class LocalBytes final : public ByteSource {
 public:
  explicit LocalBytes(FileDownload download) : download_(std::move(download)) {}
  asio::awaitable<std::size_t> read(std::span<unsigned char> into) override {
    co_return co_await download_.read(into);
  }

 private:
  FileDownload download_;
};

class LocalTree final : public EntryStream {
 public:
  explicit LocalTree(std::unique_ptr<TreeWalk> walk) : walk_(std::move(walk)) {}
  asio::awaitable<std::optional<FileEntryDto>> next() override {
    while (batch_.empty()) {
      if (ended_) co_return std::nullopt;
      auto found = co_await walk_->next();
      if (!found) {
        ended_ = true;
        co_return std::nullopt;
      }
      for (auto& entry : *found) batch_.push_back(std::move(entry));
    }
    FileEntryDto entry = std::move(batch_.front());
    batch_.pop_front();
    co_return entry;
  }

 private:
  std::unique_ptr<TreeWalk> walk_;
  std::deque<FileEntryDto> batch_;
  bool ended_ = false;
};

template <class T>
asio::awaitable<T> changesUnavailable() {
  std::optional<T> never;
  if (!never) throw UnsupportedOperation(kLocalChangesUnavailable);
  co_return std::move(*never);
}

}  // namespace

std::string LocalFileSource::displayName() const {
  return i18n::t().devices.deviceTypes()[enumIndex(DeviceType::thisDevice)];
}

HistoryParty LocalFileSource::historyParty() const {
  return HistoryParty{RecentFileDirection::local, std::nullopt, displayName(),
                      DeviceType::thisDevice};
}

asio::awaitable<RootListing> LocalFileSource::loadRoots() {
  const SharedRootFileSystem fs = fileSystemFromSettings(container_);
  RootListing listing;
  for (const auto& root : fs.roots()) {
    FileRootDto dto{root.id, root.displayName, std::nullopt};
    dto.modifiedMs = co_await fs.rootModifiedTime(root.id);
    listing.roots.push_back(std::move(dto));
  }
  listing.canWrite = true;
  listing.deletesUseTrash = container_.read(persistenceProvider).getUseTrashForDeletes();
  co_return listing;
}

asio::awaitable<FileListDto> LocalFileSource::listFolder(std::string rootId, std::string path,
                                                         CancelTokenPtr cancel) {
  const SharedRootFileSystem fs = fileSystemFromSettings(container_);
  co_return co_await fs.listDirectory(std::move(rootId), std::move(path), cancelTestOf(cancel));
}

std::unique_ptr<EntryStream> LocalFileSource::streamTree(FileRootDto root, FileEntryDto folder,
                                                         CancelTokenPtr cancel) {
  const SharedRootFileSystem fs = fileSystemFromSettings(container_);
  return std::make_unique<LocalTree>(
      fs.walkTree(root.id, folder.relativePath, cancelTestOf(cancel)));
}

asio::awaitable<FileContentStream> LocalFileSource::openContent(FileRootDto root,
                                                                FileEntryDto entry,
                                                                FileContentPurpose,
                                                                CancelTokenPtr) {
  const SharedRootFileSystem fs = fileSystemFromSettings(container_);
  FileDownload download = co_await fs.openDownload(root.id, entry.relativePath);
  const auto length = static_cast<std::int64_t>(download.length());
  co_return FileContentStream{std::make_unique<LocalBytes>(std::move(download)), length};
}

asio::awaitable<FileEntryDto> LocalFileSource::makeFolder(FileRootDto, std::string, std::string) {
  return changesUnavailable<FileEntryDto>();
}

asio::awaitable<FileEntryDto> LocalFileSource::renameItem(FileRootDto, FileEntryDto, std::string) {
  return changesUnavailable<FileEntryDto>();
}

asio::awaitable<DeleteEntryResponseDto> LocalFileSource::deleteItem(FileRootDto, FileEntryDto,
                                                                    std::optional<std::string>) {
  return changesUnavailable<DeleteEntryResponseDto>();
}

asio::awaitable<void> LocalFileSource::openItem(FileRootDto, FileEntryDto) {
  throw UnsupportedOperation(kLocalChangesUnavailable);
  co_return;
}

asio::awaitable<PrepareUploadResponseDto> LocalFileSource::prepareUpload(
    FileRootDto, std::string, std::vector<UploadFileMetadataDto>,
    std::map<std::string, std::string>, std::optional<std::string>) {
  return changesUnavailable<PrepareUploadResponseDto>();
}

asio::awaitable<FileEntryDto> LocalFileSource::uploadContent(CancelTokenPtr, std::string,
                                                             std::string, SendProgressCallback,
                                                             std::string, std::int64_t,
                                                             ByteProducer, std::string) {
  return changesUnavailable<FileEntryDto>();
}

asio::awaitable<void> LocalFileSource::cancelUpload(std::string) {
  co_return;
}

asio::awaitable<void> LocalFileSource::recordDownload(FileRootDto root, FileEntryDto entry) {
  co_await recordFileHistory(container_, *this, root, entry, RecentFileAction::download);
}

asio::awaitable<void> LocalFileSource::recordSave(FileRootDto root, FileEntryDto entry,
                                                  std::string localPath) {
  co_await recordFileHistory(container_, *this, root, entry, RecentFileAction::save,
                             std::move(localPath));
}

asio::awaitable<OpenedFileSource> openThisDeviceSource(ProviderContainer& container) {
  auto source = std::make_shared<LocalFileSource>(container);
  RootListing listing = co_await source->loadRoots();
  co_return OpenedFileSource{source, std::move(listing.roots), listing.canWrite,
                             listing.deletesUseTrash};
}

}  // namespace qv
