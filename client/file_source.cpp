/*
 * Implements file access to a paired device, together with the history kept of it. A source is
 * opened by pairing if needed and fetching the roots; from then on `RemoteFileSource` forwards
 * each request to the peer client with the device and its pairing record. Changes are written to
 * the history after the peer has answered, so a request that throws leaves no entry. Uploads run
 * in order: prepare registers a session with its root and awaited file ids, and each finished file
 * uses that session to find the root for its history entry.
 */
#include "client/file_source.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "client/history_store.hpp"
#include "client/pairing_service.hpp"
#include "host/history_sink.hpp"
#include "host/transfer_log.hpp"
#include "platform/async/spawn.hpp"
#include "platform/protocol/error_codes.hpp"
#include "records/native_services.hpp"
#include "records/ui_port.hpp"
#include "translations/texts.hpp"

namespace qv {

namespace {

// The HTTP status by which `fetchDeviceRoots` tells that a peer no longer accepts this pairing; it
// leads to the offer to pair again instead of an error.
constexpr int kUnauthorized = 401;

// Adapts the peer client's tree stream to `EntryStream` and owns it, so the stream lives exactly
// as long as the object handed to the caller.
class RemoteTree final : public EntryStream {
 public:
  explicit RemoteTree(std::unique_ptr<PeerTreeStream> tree) : tree_(std::move(tree)) {}
  asio::awaitable<std::optional<FileEntryDto>> next() override { co_return co_await tree_->next(); }

 private:
  std::unique_ptr<PeerTreeStream> tree_;
};

// Waits out the delay, then asks again whether the navigator is shown, since that can change
// during the wait. The container is held by reference and must outlive this coroutine, which runs
// detached.
asio::awaitable<void> promptRepair(ProviderContainer& container, Device device) {
  asio::steady_timer wait(co_await asio::this_coro::executor, kRepairPromptDelay);
  co_await wait.async_wait(asio::use_awaitable);
  auto& ui = container.read(uiPortProvider);
  if (co_await ui.rootNavigator() != NavigatorPresence::shown) co_return;
  co_await container.read(pairingServiceProvider).pair(std::move(device), true);
}

}  // namespace

asio::awaitable<void> recordChangeHistory(ProviderContainer& container, const FileSource& source,
                                          const FileRootDto& root, const FileEntryDto& entry,
                                          RecentFileAction action,
                                          std::optional<std::string> oldRelativePath,
                                          HistoryPace pace) {
  try {
    co_await recordFileHistory(container, source, root, entry, action, std::nullopt,
                               std::move(oldRelativePath), pace);
  } catch (const std::exception&) {
    // The change itself succeeded; a history that could not be stored does not undo it.
  }
}

namespace {

// Copies all it needs from the source, root and entry, so the result stays valid after they are
// gone. `recordUploadInBackground` depends on this. Each call makes a new id and the current UTC
// time, so recording the same file twice gives two entries.
RecentFileEntry historyEntryOf(const FileSource& source, const FileRootDto& root,
                               const FileEntryDto& entry, RecentFileAction action,
                               std::optional<std::string> localPath,
                               std::optional<std::string> oldRelativePath) {
  const HistoryParty party = source.historyParty();
  RecentFileEntry item;
  item.id = generateId();
  item.action = action;
  item.direction = party.direction;
  item.timestamp = DateTime::nowUtc();
  item.count = 1;
  item.peerAlias = party.alias;
  item.peerDeviceType = party.deviceType;
  item.peerFingerprint = party.fingerprint;
  item.rootId = root.id;
  item.rootDisplayName = root.name;
  item.relativePath = entry.relativePath;
  item.fileName = entry.name;
  item.isFolder = entry.kind == FileEntryKind::directory;
  item.mimeType = entry.mimeType;
  item.sizeBytes = entry.sizeBytes;
  item.localPath = std::move(localPath);
  item.oldRelativePath = std::move(oldRelativePath);
  return item;
}

}  // namespace

asio::awaitable<void> recordFileHistory(ProviderContainer& container, const FileSource& source,
                                        const FileRootDto& root, const FileEntryDto& entry,
                                        RecentFileAction action,
                                        std::optional<std::string> localPath,
                                        std::optional<std::string> oldRelativePath,
                                        HistoryPace pace) {
  RecentFileEntry item =
      historyEntryOf(source, root, entry, action, std::move(localPath), std::move(oldRelativePath));
  co_await container.read(historySinkProvider).addHistoryEntry(std::move(item), pace);
}

void recordUploadInBackground(ProviderContainer& container, const FileSource& source,
                              asio::any_io_executor executor, const FileRootDto& root,
                              const FileEntryDto& entry) {
  // The lambda captures nothing and receives its values as parameters, which are kept in the
  // coroutine's frame. Captures would live in the lambda object, which is destroyed when this
  // function returns, possibly before the coroutine has finished. The container is still a
  // reference and must outlive the write.
  auto store = [](ProviderContainer& container, RecentFileEntry item) -> asio::awaitable<void> {
    // Copied before `item` is moved away, because the failure log still needs the path.
    const std::string path = item.relativePath;
    try {
      co_await container.read(historySinkProvider)
          .addHistoryEntry(std::move(item), HistoryPace::burst);
    } catch (...) {
      // The upload itself succeeded; a history that could not be stored does not undo it.
      logTransferFailure("Recording an upload in the history", path, std::current_exception());
    }
  };
  // Spawned in the order the uploads end, so their entries keep that order in the store.
  spawnDetached(std::move(executor), "record an upload in the history",
                store(container, historyEntryOf(source, root, entry, RecentFileAction::upload,
                                                std::nullopt, std::nullopt)));
}

// --- Remote -----------------------------------------------------------------------------

RemoteFileSource::RemoteFileSource(ProviderContainer& container, Device device,
                                   FavoriteDevice favorite)
    : container_(container), device_(std::move(device)), favorite_(std::move(favorite)) {}

PeerApiClient& RemoteFileSource::api() {
  return container_.read(peerApiClientProvider);
}

HistoryParty RemoteFileSource::historyParty() const {
  return HistoryParty{RecentFileDirection::outgoing, favorite_.fingerprint, favorite_.displayName(),
                      favorite_.deviceType};
}

asio::awaitable<RootListing> RemoteFileSource::loadRoots() {
  auto result = co_await fetchDeviceRoots(container_, device_);
  // A missing result covers both a pairing that did not succeed and a peer that answered 401. Both
  // become a peer error here, so callers of `loadRoots` handle one kind of failure.
  if (!result)
    throw PeerApiError(std::string(filecode::kUnpaired),
                       std::string(i18n::t().devices.notPaired()));
  // Fetching the roots may have paired the device anew, so the returned record replaces the old
  // one; the requests that follow send `favorite_` along.
  favorite_ = result->device;
  co_return RootListing{result->roots.roots, result->roots.canWrite, result->roots.deletesUseTrash};
}

asio::awaitable<FileListDto> RemoteFileSource::listFolder(std::string rootId, std::string path,
                                                          CancelTokenPtr cancel) {
  co_return co_await api().requestList(device_, favorite_, std::move(rootId), std::move(path),
                                       std::move(cancel));
}

std::unique_ptr<EntryStream> RemoteFileSource::streamTree(FileRootDto root, FileEntryDto folder,
                                                          CancelTokenPtr cancel) {
  return std::make_unique<RemoteTree>(
      api().readTreeStream(device_, favorite_, root.id, folder.relativePath, std::move(cancel)));
}

asio::awaitable<FileContentStream> RemoteFileSource::openContent(FileRootDto root,
                                                                 FileEntryDto entry,
                                                                 CancelTokenPtr cancel) {
  auto reply = co_await api().requestContent(device_, favorite_, root.id, entry.relativePath,
                                             std::move(cancel));
  // Shared ownership keeps the reply stream alive for as long as the reader or any copy of it
  // exists, well after this coroutine has returned.
  std::shared_ptr<PeerReplyStream> bytes = std::move(reply.stream);
  ByteReader stream = [bytes](std::span<unsigned char> into) { return bytes->read(into); };
  co_return FileContentStream{std::move(stream), reply.contentLength};
}

asio::awaitable<FileEntryDto> RemoteFileSource::makeFolder(FileRootDto root, std::string parentPath,
                                                           std::string name) {
  FileEntryDto made = co_await api().requestCreateFolder(device_, favorite_, root.id,
                                                         std::move(parentPath), std::move(name));
  co_await recordChangeHistory(container_, *this, root, made, RecentFileAction::createFolder);
  co_return made;
}

asio::awaitable<FileEntryDto> RemoteFileSource::renameItem(FileRootDto root, FileEntryDto entry,
                                                           std::string newName) {
  FileEntryDto renamed = co_await api().requestRename(device_, favorite_, root.id,
                                                      entry.relativePath, std::move(newName));
  // The entry stored is the one the peer returned, with its new name and path; the path from
  // before the rename goes along as the old one.
  co_await recordChangeHistory(container_, *this, root, renamed, RecentFileAction::rename,
                               entry.relativePath);
  co_return renamed;
}

asio::awaitable<DeleteEntryResponseDto> RemoteFileSource::deleteItem(
    FileRootDto root, FileEntryDto entry, std::optional<std::string> permanentRetryToken) {
  DeleteEntryResponseDto deleted = co_await api().requestDelete(
      device_, favorite_, root.id, entry.relativePath, std::move(permanentRetryToken));
  // The action follows what the peer reports it did, not what was asked. Any mode other than
  // "trash" is recorded as a permanent delete.
  const RecentFileAction action =
      deleted.mode == "trash" ? RecentFileAction::trash : RecentFileAction::delete_;
  co_await recordChangeHistory(container_, *this, root, entry, action);
  co_return deleted;
}

asio::awaitable<DeleteEntryResponseDto> RemoteFileSource::deleteAsAgreed(FileRootDto root,
                                                                         FileEntryDto entry,
                                                                         DeleteMode agreed) {
  // Sends the agreed mode and no retry token, as this is the first attempt. If the peer refuses,
  // the exception leaves before anything is recorded.
  DeleteEntryResponseDto deleted = co_await api().requestDelete(
      device_, favorite_, root.id, entry.relativePath, std::nullopt, agreed);
  const RecentFileAction action =
      deleted.mode == "trash" ? RecentFileAction::trash : RecentFileAction::delete_;
  co_await recordChangeHistory(container_, *this, root, entry, action);
  co_return deleted;
}

asio::awaitable<void> RemoteFileSource::openItem(FileRootDto, FileEntryDto) {
  // The `co_return` after the throw is never reached, but it makes this function a coroutine: the
  // exception then appears when the result is awaited, not at the call itself.
  throw UnsupportedOperation(kRemoteOpenUnsupported);
  co_return;
}

asio::awaitable<PrepareUploadResponseDto> RemoteFileSource::prepareUpload(
    FileRootDto root, std::string parentPath, std::vector<UploadFileMetadataDto> files,
    std::map<std::string, std::string> conflictPolicies, std::optional<std::string> sessionId) {
  PrepareUploadResponseDto prepared = co_await api().requestUploadPrepare(
      device_, favorite_, root.id, std::move(parentPath), std::move(files),
      std::move(conflictPolicies), std::move(sessionId));
  // Keyed by the session id in the peer's answer, so a further prepare for the same session
  // extends the existing record. For example, files a and b followed by a second call accepting c
  // leave a, b and c pending.
  auto& session = uploadSessions_[prepared.sessionId];
  // The root is set only while no file is pending, so a later prepare cannot change the root under
  // uploads still to be recorded.
  if (session.pending.empty()) session.root = root;
  for (const auto& [fileId, ticket] : prepared.files) session.pending.insert(fileId);
  co_return prepared;
}

asio::awaitable<FileEntryDto> RemoteFileSource::uploadContent(
    CancelTokenPtr cancel, std::string fileId, std::string contentType,
    SendProgressCallback progress, std::string sessionId, std::int64_t size, ByteProducer stream,
    std::string token) {
  FileEntryDto stored = co_await api().requestUploadContent(
      device_, favorite_, sessionId, fileId, std::move(token), size, std::move(contentType),
      std::move(stream), std::move(progress), std::move(cancel));
  // Looked up only after the transfer, because `cancelUpload` may have removed the session in the
  // meantime; the file is then returned but not recorded. A transfer that throws never gets here,
  // and its id stays pending.
  if (auto found = uploadSessions_.find(sessionId); found != uploadSessions_.end()) {
    // A copy, since erasing the session two lines below would destroy the original before the
    // history entry is made.
    const FileRootDto root = found->second.root;
    found->second.pending.erase(fileId);
    // The session ends with its last file: with a and b pending, finishing a leaves b, and
    // finishing b removes the session, after which `knowsUploadSession` answers false.
    if (found->second.pending.empty()) uploadSessions_.erase(found);
    recordUploadInBackground(container_, *this, co_await asio::this_coro::executor, root, stored);
  }
  co_return stored;
}

asio::awaitable<void> RemoteFileSource::cancelUpload(std::string sessionId) {
  // Forgotten before the peer is asked, so the session is gone here even if the cancel request
  // fails.
  uploadSessions_.erase(sessionId);
  co_await api().requestUploadCancel(device_, favorite_, std::move(sessionId));
}

asio::awaitable<void> RemoteFileSource::recordDownload(FileRootDto root, FileEntryDto entry) {
  // Uses `recordFileHistory` directly, so unlike after a change, a failed history write reaches
  // the caller. `recordSave` does the same and adds the local path.
  co_await recordFileHistory(container_, *this, root, entry, RecentFileAction::download);
}

asio::awaitable<void> RemoteFileSource::recordSave(FileRootDto root, FileEntryDto entry,
                                                   std::string localPath) {
  co_await recordFileHistory(container_, *this, root, entry, RecentFileAction::save,
                             std::move(localPath));
}

// --- Opening ----------------------------------------------------------------------------

asio::awaitable<std::optional<DeviceRootsResult>> fetchDeviceRoots(ProviderContainer& container,
                                                                   Device device) {
  const auto favorite = co_await container.read(pairingServiceProvider).ensurePaired(device);
  // A record without a pair id counts as unpaired. This way out shows no message and offers no new
  // pairing.
  if (!favorite || !favorite->pairId) co_return std::nullopt;
  try {
    co_return co_await container.read(peerApiClientProvider).requestRoots(device, *favorite);
  } catch (const PeerApiError& error) {
    // Only a 401 continues below; every other peer error goes on to the caller. The messages
    // follow after the handler because C++ does not allow `co_await` inside a catch block.
    if (error.status != kUnauthorized) throw;
  }
  auto& ui = container.read(uiPortProvider);
  if (co_await ui.rootNavigator() == NavigatorPresence::shown) {
    std::string text = i18n::t().devices.notPairedWithName(favorite->displayName());
    co_await ui.showErrorSnackBar(std::move(text));
    const auto executor = co_await asio::this_coro::executor;
    auto prompt = promptRepair(container, device);
    // Detached so the caller gets its empty result at once instead of waiting through the
    // two-second delay and the pairing. `device` is copied into the coroutine for the same reason.
    spawnDetached(executor, "offer to pair again", std::move(prompt));
  }
  co_return std::nullopt;
}

asio::awaitable<std::optional<OpenedFileSource>> openPeerSource(ProviderContainer& container,
                                                                Device device) {
  auto result = co_await fetchDeviceRoots(container, device);
  if (!result) co_return std::nullopt;
  OpenedFileSource opened;
  // Built with the pairing record that came with the roots, so source and listing stem from the
  // same request and the caller need not call `loadRoots` first.
  opened.source = std::make_shared<RemoteFileSource>(container, device, result->device);
  opened.roots = result->roots.roots;
  opened.canWrite = result->roots.canWrite;
  opened.deletesUseTrash = result->roots.deletesUseTrash;
  co_return opened;
}

}  // namespace qv
