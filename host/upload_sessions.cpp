#include "host/upload_sessions.hpp"

#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/array.hpp>
#include <boost/json/value_from.hpp>
#include <cerrno>
#include <system_error>

#include "host/transfer_log.hpp"
#include "platform/async/app_loop.hpp"
#include "platform/async/loop_check.hpp"
#include "platform/async/one_shot_event.hpp"
#include "platform/async/spawn.hpp"
#include "platform/http/errors.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response.hpp"
#include "platform/protocol/error_codes.hpp"
#include "platform/protocol/routes.hpp"
#include "platform/protocol/wire_names.hpp"
#include "records/native_services.hpp"

namespace qv {

namespace {

ErrorReply sessionInvalid() {
  return jsonError(wireerror::kUploadSessionInvalid);
}
ErrorReply canceledReply() {
  return jsonError(wireerror::kUploadCanceled);
}

// Thrown into the body loop when the session or the file was canceled.
struct TransferAborted : std::runtime_error {
  TransferAborted() : std::runtime_error("upload canceled") {}
};

DateTime plusMicros(DateTime time, std::int64_t micros) {
  return DateTime::fromMicroseconds(time.microsecondsSinceEpoch() + micros, true);
}

// Blocks being filled or written at once: a write that stalls in the page cache for a
// while does not hold up reading the connection.
constexpr std::size_t kBlocksInFlight = 3;

// Parameters, not lambda captures: the coroutine outlives the sweep that starts it.
asio::awaitable<void> removeTempFiles(std::shared_ptr<SharedRootFileSystem> fs,
                                      std::vector<UploadTarget> targets) {
  for (const auto& target : targets) co_await deleteTempFile(*fs, target);
}

// The writes of one file run one after another: writes of one file at once only wait on
// its inode lock (a third of an upload's time went to spinning on it).
using WriteStrand = asio::strand<asio::thread_pool::executor_type>;

// One block written by the pool at its place in the file while the loop reads the next
// ones; its end is posted back.
struct PendingWrite {
  explicit PendingWrite(const asio::any_io_executor& executor) : executor(executor) {}
  void start(const WriteStrand& pool, SharedFd fd, const unsigned char* data, std::size_t size,
             std::uint64_t offset) {
    done = false;
    error = nullptr;
    written.emplace(executor);
    auto self = shared();
    // Counted as the loop's blocking job: an ending loop waits for it before it destroys the
    // coroutine whose block it writes from.
    auto& pending = detail::pendingPoolJobsOf(executor);
    pending.begin();
    asio::post(pool, [self, fd = std::move(fd), data, size, offset, &pending]() mutable {
      std::exception_ptr failed;
      try {
        writeAllAt(fd->get(), data, size, offset);
      } catch (...) {
        failed = std::current_exception();
      }
      // The reference goes with the end, so the event is never freed on the pool.
      auto home = self->executor;
      postAcross(
          home,
          [self = std::move(self), failed] {
            self->error = failed;
            self->done = true;
            self->written->set();
          },
          [&pending] { pending.end(); });
    });
  }
  // A failure of a write that has ended, without waiting for one that runs.
  void rethrowFailure() {
    if (!done) return;
    if (auto failed = std::exchange(error, nullptr)) std::rethrow_exception(failed);
  }
  asio::awaitable<void> finish() {
    if (!done) co_await written->wait();
    if (auto failed = std::exchange(error, nullptr)) std::rethrow_exception(failed);
  }
  std::shared_ptr<PendingWrite> shared() { return self.lock(); }

  asio::any_io_executor executor;
  std::optional<OneShotEvent> written;  // of the running write
  bool done = true;
  std::exception_ptr error;
  std::weak_ptr<PendingWrite> self;
};

}  // namespace

// Fired when a content request has ended and answered. A stop ends a body read that waits for
// bytes that may never come, and the request answers at once.
struct UploadSessions::Completion {
  explicit Completion(const asio::any_io_executor& executor, http::RequestBody& requestBody)
      : done(executor), body(&requestBody) {}
  void fire() {
    if (fired) return;
    fired = true;
    body = nullptr;
    done.set();
  }
  void requestStop() {
    if (stopRequested) return;
    stopRequested = true;
    if (body != nullptr) body->stopReading();
  }
  asio::awaitable<void> wait() { co_await done.wait(); }

  OneShotEvent done;
  http::RequestBody* body;  // of the running content request, until it fires
  bool fired = false;
  bool stopRequested = false;
};

std::shared_ptr<UploadSessions::SessionFile> UploadSessions::Session::file(
    const std::string& fileId) const {
  for (const auto& [id, entry] : files) {
    if (id == fileId) return entry;
  }
  return nullptr;
}

std::string UploadSessions::reservationKey(const std::string& rootId, const std::string& parentPath,
                                           const std::string& name) {
  std::string key = rootId;
  key.push_back('\0');
  key += parentPath;
  key.push_back('\0');
  key += name;
  return key;
}

std::string UploadSessions::reservationKey(const UploadTarget& target) {
  return reservationKey(target.rootId, target.parentPath, target.name);
}

IncomingTransfersPort& UploadSessions::incoming() {
  return container_.read(incomingTransfersPortProvider);
}

asio::awaitable<void> UploadSessions::releaseFiles(
    const SharedRootFileSystem& fs, std::vector<std::shared_ptr<SessionFile>> files) {
  for (const auto& file : files) {
    co_await deleteTempFile(fs, file->target);
    reservedTargets_.erase(reservationKey(file->target));
  }
}

// --- prepare -------------------------------------------------------------------------------

// The checks of a prepare: body, pair and right, the joined session, the rate limit, the file
// list. Sends the refusal and answers none when one fails.
asio::awaitable<std::optional<UploadSessions::PrepareAdmission>> UploadSessions::admitPrepare(
    FileApiHandlers& handlers, http::Request& request, http::Response& response) {
  executor_ = co_await asio::this_coro::executor;
  handlers.sweepExpired();
  JsonBodyResult<PrepareUploadRequestDto> parsed =
      co_await handlers.readJsonBody<PrepareUploadRequestDto>(request);
  if (auto* error = std::get_if<ErrorReply>(&parsed)) {
    co_await sendError(response, std::move(*error));
    co_return std::nullopt;
  }
  PrepareAdmission admitted{std::move(std::get<PrepareUploadRequestDto>(parsed)), {}, {}};
  const PrepareUploadRequestDto& body = admitted.body;
  PairCheckResult pair = handlers.checkPair(request, body.pairId, true, true);
  if (auto* error = std::get_if<ErrorReply>(&pair)) {
    co_await sendError(response, std::move(*error));
    co_return std::nullopt;
  }
  admitted.device = std::get<FavoriteDevice>(pair);

  if (body.sessionId) {
    auto it = sessions_.find(*body.sessionId);
    if (it != sessions_.end() && it->second->pairId == body.pairId &&
        it->second->rootId == body.rootId && it->second->parentPath == body.parentPath &&
        !it->second->canceled) {
      admitted.existing = it->second;
    } else {
      auto marker = canceledMarkers_.find(*body.sessionId);
      ErrorReply reply = marker != canceledMarkers_.end() && marker->second.pairId == body.pairId
                             ? canceledReply()
                             : sessionInvalid();
      co_await sendError(response, std::move(reply));
      co_return std::nullopt;
    }
  }
  if (!handlers.mutationLimiter().tryAcquire(FileApiHandlers::clientAddress(request))) {
    co_await sendError(response, FileApiHandlers::tooManyRequestsResponse());
    co_return std::nullopt;
  }
  const auto& existing = admitted.existing;
  const std::size_t held = existing ? existing->files.size() : 0;
  if (body.files.empty() || held + body.files.size() > kMaxFilesPerSession) {
    co_await sendError(response, jsonError(wireerror::kNoUploadFiles));
    co_return std::nullopt;
  }
  std::set<std::string> ids;
  for (const auto& file : body.files) {
    if (!ids.insert(file.id).second || (existing && existing->file(file.id))) {
      co_await sendError(response, jsonError(wireerror::kDuplicateUploadIds));
      co_return std::nullopt;
    }
  }
  co_return admitted;
}

namespace {

std::optional<UploadConflictPolicy> policyOf(const PrepareUploadRequestDto& body,
                                             const std::string& fileId) {
  if (auto it = body.conflictPolicies.find(fileId); it != body.conflictPolicies.end()) {
    return uploadConflictPolicyFromName(it->second);
  }
  return std::nullopt;
}

}  // namespace

// The first files of a prepare whose names are free, settled in one trip (a folder of new
// files is the usual prepare): each planned as the file-by-file steps would settle it, the
// names planned before it counted as reserved. Stops at the first file that is not that
// simple; the index of the first file left for the file-by-file steps.
asio::awaitable<std::size_t> UploadSessions::reserveFreeTargets(const SharedRootFileSystem& fs,
                                                                const PrepareUploadRequestDto& body,
                                                                PreparedFiles& out) {
  std::set<std::string> planned;
  auto taken = [&](const std::string& name) {
    const std::string key = reservationKey(body.rootId, body.parentPath, name);
    return reservedTargets_.contains(key) || planned.contains(key);
  };
  // Per planned file: its index, and its name (none for a reserved name's conflict).
  std::vector<std::pair<std::size_t, std::optional<std::string>>> plan;
  std::vector<UploadName> names;
  for (std::size_t i = 0; i < body.files.size(); ++i) {
    const auto& file = body.files[i];
    const auto policy = policyOf(body, file.id);
    const bool reserved = taken(file.name);
    if (reserved && policy != UploadConflictPolicy::keepBoth) {
      plan.emplace_back(i, std::nullopt);
      continue;
    }
    std::optional<std::string> name;
    for (int n = 2; reserved && !name && n <= kMaxNumberedName; ++n) {
      if (std::string candidate = numberedFileName(file.name, n); !taken(candidate))
        name = candidate;
    }
    if (reserved && !name) break;  // the file-by-file steps refuse it
    if (!name) name = file.name;
    planned.insert(reservationKey(body.rootId, body.parentPath, *name));
    names.push_back({*name, file.size});
    plan.emplace_back(i, name);
  }
  std::vector<UploadTarget> settled =
      co_await settleFreeUploadTargets(fs, body.rootId, body.parentPath, std::move(names));
  std::size_t used = 0;
  std::size_t next = 0;
  for (const auto& [index, name] : plan) {
    const auto& file = body.files[index];
    if (!name) {
      out.conflicts.push_back({file.id, file.name, std::string(UploadConflictDto::kReserved)});
      next = index + 1;
      continue;
    }
    // Another upload may have reserved the name during the trip: from here on, file by file.
    if (used == settled.size() || !reservedTargets_.insert(reservationKey(settled[used])).second) {
      break;
    }
    auto entry = std::make_shared<SessionFile>();
    entry->metadata = file;
    entry->target = std::move(settled[used++]);
    entry->token = generateId();
    out.files.emplace_back(file.id, std::move(entry));
    next = index + 1;
  }
  for (; used < settled.size(); ++used) co_await deleteTempFile(fs, settled[used]);
  co_return next;
}

// Settles and reserves a target for each file in order. Each target is resolved under the
// lock of its folder (resolveUploadTarget); the reservation set, touched only here on the
// loop, keeps two sessions from settling the same name. Stops at the first failure.
asio::awaitable<UploadSessions::PreparedFiles> UploadSessions::reserveUploadTargets(
    const SharedRootFileSystem& fs, const PrepareUploadRequestDto& body) {
  PreparedFiles out;
  const std::size_t first = co_await reserveFreeTargets(fs, body, out);
  for (std::size_t i = first; i < body.files.size(); ++i) {
    const auto& file = body.files[i];
    const std::optional<UploadConflictPolicy> policy = policyOf(body, file.id);
    const bool keepBoth = policy == UploadConflictPolicy::keepBoth;
    const bool reserved =
        reservedTargets_.contains(reservationKey(body.rootId, body.parentPath, file.name));
    if (reserved && !keepBoth) {
      out.conflicts.push_back({file.id, file.name, std::string(UploadConflictDto::kReserved)});
      continue;
    }
    std::optional<std::string> errorCode;
    try {
      // The first numbered form of `base` that no pending upload holds.
      auto unreservedName = [&](const std::string& base) {
        for (int n = 2; n <= kMaxNumberedName; ++n) {
          std::string candidate = numberedFileName(base, n);
          if (!reservedTargets_.contains(reservationKey(body.rootId, body.parentPath, candidate))) {
            return candidate;
          }
        }
        throw FileOperationException(filecode::kNameConflict);
      };
      std::string name = reserved ? unreservedName(file.name) : file.name;
      for (;;) {
        UploadTarget target =
            co_await resolveUploadTarget(fs, body.rootId, body.parentPath, name, file.size, policy);
        if (reservedTargets_.insert(reservationKey(target)).second) {
          auto entry = std::make_shared<SessionFile>();
          entry->metadata = file;
          entry->target = std::move(target);
          entry->token = generateId();
          out.files.emplace_back(file.id, std::move(entry));
          break;
        }
        // Another upload settled the same name meanwhile.
        co_await deleteTempFile(fs, target);
        name = unreservedName(target.name);
      }
    } catch (const FileOperationException& error) {
      errorCode = error.code();
      // A name conflict without a policy is a question for the sender, not a failure.
      if (*errorCode != filecode::kNameConflict || policy) {
        logTransferFailure("Preparing an upload", joinRelativePath(body.parentPath, file.name),
                           error);
      }
    }
    if (errorCode) {
      if (*errorCode == filecode::kNameConflict && !policy) {
        out.conflicts.push_back({file.id, file.name, std::string(UploadConflictDto::kExists)});
        continue;
      }
      out.failure = fileErrorStatus(*errorCode);
      break;
    }
  }
  co_return out;
}

std::vector<std::shared_ptr<UploadSessions::SessionFile>> UploadSessions::PreparedFiles::targets()
    const {
  std::vector<std::shared_ptr<SessionFile>> out;
  for (const auto& item : files) out.push_back(item.second);
  return out;
}

// Adds the reserved files to the joined session, or opens a session for them, and tells the
// incoming-transfer view. Synchronous: nothing can change the tables meanwhile.
PrepareUploadResponseDto UploadSessions::openPreparedSession(FileApiHandlers& handlers,
                                                             const http::Request& request,
                                                             PrepareAdmission& admitted,
                                                             PreparedFiles prepared) {
  std::vector<IncomingFileAnnouncement> announced;
  PrepareUploadResponseDto reply;
  for (const auto& [id, file] : prepared.files) {
    announced.push_back({id, file->target.name, file->metadata.size});
    reply.files[id] = PreparedUploadFileDto{*file->token, file->target.name};
  }
  const PrepareUploadRequestDto& body = admitted.body;
  const FavoriteDevice& device = admitted.device;
  if (const auto& existing = admitted.existing) {
    for (auto& item : prepared.files) existing->files.push_back(std::move(item));
    existing->lastActivity = handlers.now();
    incoming().addIncomingFiles(existing->id, announced);
    reply.sessionId = existing->id;
    return reply;
  }
  auto session = std::make_shared<Session>();
  session->id = generateId();
  session->pairId = body.pairId;
  session->device = device;
  session->peer.ip = FileApiHandlers::clientAddress(request);
  session->peer.port = device.port;
  session->peer.fingerprint = device.fingerprint;
  session->peer.alias = device.displayName();
  session->peer.deviceModel = device.deviceModel;
  session->peer.deviceType = device.deviceType;
  session->rootId = body.rootId;
  session->parentPath = body.parentPath;
  session->files = std::move(prepared.files);
  session->lastActivity = handlers.now();
  sessions_[session->id] = session;
  incoming().startIncomingTransfer(session->id, session->peer, announced);
  reply.sessionId = session->id;
  return reply;
}

asio::awaitable<void> UploadSessions::handlePrepare(FileApiHandlers& handlers,
                                                    http::Request& request,
                                                    http::Response& response) {
  auto admitted = co_await admitPrepare(handlers, request, response);
  if (!admitted) co_return;
  const SharedRootFileSystem fs = handlers.fileSystem();
  PreparedFiles prepared = co_await reserveUploadTargets(fs, admitted->body);
  if (prepared.failure || !prepared.conflicts.empty()) {
    co_await releaseFiles(fs, prepared.targets());
    auto failure = std::move(prepared.failure);
    if (!failure) {
      failure = jsonError(wireerror::kUploadConflicts);
      boost::json::array list;
      for (const auto& conflict : prepared.conflicts) {
        list.push_back(boost::json::value_from(conflict));
      }
      failure->details[wire::kConflicts] = std::move(list);
    }
    co_await sendError(response, std::move(*failure));
    co_return;
  }
  // The joined session may have been canceled or swept while the targets were settled.
  if (const auto& existing = admitted->existing) {
    auto it = sessions_.find(existing->id);
    if (it == sessions_.end() || it->second != existing || existing->canceled) {
      co_await releaseFiles(fs, prepared.targets());
      co_await sendError(response, sessionInvalid());
      co_return;
    }
  }
  const PrepareUploadResponseDto reply =
      openPreparedSession(handlers, request, *admitted, std::move(prepared));
  co_await sendRecord(response, 200, reply);
}

// --- content -------------------------------------------------------------------------------

asio::awaitable<void> UploadSessions::writeUploadBody(const SharedRootFileSystem& fs,
                                                      http::Request& request,
                                                      const std::shared_ptr<Session>& session,
                                                      const std::string& fileId,
                                                      const std::shared_ptr<SessionFile>& file) {
  auto aborted = [&] { return session->canceled || file->canceled; };
  SharedFd out = co_await openUploadTempFile(fs, file->target);
  std::vector<std::vector<unsigned char>> blocks;
  std::vector<std::shared_ptr<PendingWrite>> writes;
  const auto executor = co_await asio::this_coro::executor;
  const WriteStrand writer = asio::make_strand(fs.pool());
  // Blocks no larger than the file, and no more than it fills: a small file would otherwise
  // zero three fresh mappings of a whole block each on the loop.
  const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(file->target.size, 0));
  const std::size_t blockBytes =
      static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 1, kWriteBlock));
  const std::size_t blockCount = static_cast<std::size_t>(std::min<std::uint64_t>(
      kBlocksInFlight, std::max<std::uint64_t>(1, (size + blockBytes - 1) / blockBytes)));
  for (std::size_t i = 0; i < blockCount; ++i) {
    blocks.emplace_back(blockBytes);
    writes.push_back(std::make_shared<PendingWrite>(executor));
    writes.back()->self = writes.back();
  }
  auto finishAll = [&]() -> asio::awaitable<void> {
    std::exception_ptr first;
    for (const auto& write : writes) {
      try {
        co_await write->finish();
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
    if (first) std::rethrow_exception(first);
  };
  std::exception_ptr failure;
  try {
    bool ended = false;
    std::size_t current = 0;
    std::uint64_t offset = 0;
    while (!ended) {
      // The block is free again once its last write has ended.
      co_await writes[current]->finish();
      for (const auto& write : writes) write->rethrowFailure();
      std::vector<unsigned char>& block = blocks[current];
      std::size_t filled = 0;
      std::tie(filled, ended) = co_await receiveInto(request, block, *session, *file);
      if (aborted()) throw TransferAborted();
      if (filled > 0) writes[current]->start(writer, out, block.data(), filled, offset);
      offset += filled;
      current = (current + 1) % blockCount;
      reportReceived(*session, fileId, *file);
    }
    co_await finishAll();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The pool may still be writing from the blocks: wait for it before they go.
    try {
      co_await finishAll();
    } catch (...) {
      // A late write error after the first failure: the first one is the cause reported.
    }
    std::rethrow_exception(failure);
  }
  auto closeJob = [fd = std::move(out)]() mutable {
    // Closing reports late write errors of some volumes; the descriptor is released here.
    const int raw = ::dup(fd->get());
    fd.reset();
    if (raw >= 0 && ::close(raw) != 0 && errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "close");
    }
  };
  co_await onPool(fs.pool(), std::move(closeJob));
}

asio::awaitable<std::pair<std::size_t, bool>> UploadSessions::receiveInto(
    http::Request& request, std::span<unsigned char> room, const Session& session,
    SessionFile& file) {
  auto aborted = [&] { return session.canceled || file.canceled; };
  std::size_t filled = 0;
  while (filled < room.size()) {
    if (aborted()) throw TransferAborted();
    const std::size_t count = co_await request.body().read(room.subspan(filled));
    if (aborted()) throw TransferAborted();
    if (count == 0) co_return std::pair{filled, true};
    file.bytesReceived += static_cast<std::int64_t>(count);
    // Checked as the bytes arrive: nothing past the declared size is ever written.
    if (file.bytesReceived > file.target.size) {
      throw FileOperationException(filecode::kSizeMismatch);
    }
    filled += count;
  }
  co_return std::pair{filled, false};
}

void UploadSessions::reportReceived(const Session& session, const std::string& fileId,
                                    SessionFile& file) {
  const auto now = std::chrono::steady_clock::now();
  if (file.bytesReceived >= file.target.size || !file.lastProgressAt ||
      now - *file.lastProgressAt >= kProgressInterval) {
    file.lastProgressAt = now;
    incoming().setIncomingBytes(session.id, fileId, file.bytesReceived);
  }
}

// The whole body of a small file; the read past its declared size finds its end (or the
// excess, refused as a size mismatch).
asio::awaitable<std::vector<unsigned char>> UploadSessions::receiveWholeBody(
    http::Request& request, const std::shared_ptr<Session>& session, const std::string& fileId,
    const std::shared_ptr<SessionFile>& file) {
  std::vector<unsigned char> body(static_cast<std::size_t>(file->target.size));
  std::size_t filled = 0;
  for (bool ended = false; !ended;) {
    unsigned char past = 0;
    std::span<unsigned char> room =
        filled < body.size() ? std::span(body).subspan(filled) : std::span<unsigned char>(&past, 1);
    std::size_t count = 0;
    std::tie(count, ended) = co_await receiveInto(request, room, *session, *file);
    filled += count;
    if (count > 0) reportReceived(*session, fileId, *file);
  }
  co_return body;
}

asio::awaitable<void> UploadSessions::handleContent(FileApiHandlers& handlers,
                                                    http::Request& request,
                                                    http::Response& response) {
  if (FileApiHandlers::isUriTooLong(request)) {
    co_await sendError(response, FileApiHandlers::uriTooLongResponse());
    co_return;
  }
  executor_ = co_await asio::this_coro::executor;
  handlers.sweepExpired();
  const std::optional<std::string> pairId = request.queryParam(wire::kPairId);
  PairCheckResult pair = handlers.checkPair(request, pairId, true, true);
  if (auto* error = std::get_if<ErrorReply>(&pair)) {
    co_await sendError(response, std::move(*error));
    co_return;
  }
  const std::string sessionId = request.queryParam(wire::kSessionId).value_or("");
  const std::string fileId = request.queryParam(wire::kFileId).value_or("");
  if (auto marker = canceledMarkers_.find(sessionId);
      marker != canceledMarkers_.end() && marker->second.pairId == *pairId) {
    co_await sendError(response, canceledReply());
    co_return;
  }
  std::shared_ptr<Session> session;
  std::shared_ptr<SessionFile> file;
  if (auto it = sessions_.find(sessionId); it != sessions_.end()) {
    session = it->second;
    file = session->file(fileId);
  }
  if (!session || !file || session->pairId != *pairId || file->committed) {
    co_await sendError(response, sessionInvalid());
    co_return;
  }
  if (!file->token || request.queryParam(wire::kToken) != *file->token) {
    co_await sendError(response, jsonError(wireerror::kUploadTokenInvalid));
    co_return;
  }
  const std::optional<std::uint64_t> length = request.contentLength();
  if (!length || file->target.size < 0 ||
      *length != static_cast<std::uint64_t>(file->target.size)) {
    co_await sendError(response, jsonError(wireerror::kUploadSizeMismatch));
    co_return;
  }

  file->token.reset();
  file->receiving = true;
  if (!session->startedAt) session->startedAt = handlers.now();
  incoming().markIncomingReceiving(session->id, fileId,
                                   session->startedAt->millisecondsSinceEpoch());
  const auto executor = co_await asio::this_coro::executor;
  file->completion = std::make_shared<Completion>(executor, request.body());
  const std::shared_ptr<Completion> completion = file->completion;

  const SharedRootFileSystem fs = handlers.fileSystem();
  std::optional<ErrorReply> failure;
  std::optional<FileEntryDto> entry;
  try {
    std::optional<std::vector<unsigned char>> whole;
    if (file->target.size <= kWholeBodyBytes) {
      whole = co_await receiveWholeBody(request, session, fileId, file);
    } else {
      co_await writeUploadBody(fs, request, session, fileId, file);
    }
    if (session->canceled || file->canceled) throw TransferAborted();
    if (file->bytesReceived != file->target.size) {
      throw FileOperationException(filecode::kSizeMismatch);
    }
    // Not a conditional expression: g++ 12 runs both awaits of `c ? co_await x : co_await y`.
    if (whole) {
      entry = co_await commitUpload(fs, file->target, std::span<const unsigned char>(*whole));
    } else {
      entry = co_await commitUpload(fs, file->target);
    }
  } catch (const FileOperationException& error) {
    failure = fileErrorStatus(error.code());
    logTransferFailure("Receiving an upload",
                       joinRelativePath(file->target.parentPath, file->target.name), error);
  } catch (const std::system_error& error) {
    failure = session->canceled || file->canceled ? canceledReply()
                                                  : jsonError(wireerror::kUploadNotSaved);
    if (!session->canceled && !file->canceled) {
      logTransferFailure("Receiving an upload",
                         joinRelativePath(file->target.parentPath, file->target.name),
                         error.code().message());
    }
  } catch (...) {
    failure = session->canceled || file->canceled ? canceledReply()
                                                  : jsonError(wireerror::kUploadInterrupted);
    if (!session->canceled && !file->canceled) {
      logTransferFailure("Receiving an upload",
                         joinRelativePath(file->target.parentPath, file->target.name),
                         std::current_exception());
    }
  }
  file->receiving = false;
  file->completion.reset();
  // The reply goes out before the completion fires: a cancel, and the server's stop after it,
  // wait for it, so the uploader gets its answer before the connection goes.
  auto replyThenFire = [&completion](asio::awaitable<void> reply) -> asio::awaitable<void> {
    try {
      co_await std::move(reply);
    } catch (...) {
      completion->fire();
      throw;
    }
    completion->fire();
  };
  if (failure) {
    co_await deleteTempFile(fs, file->target);
    reservedTargets_.erase(reservationKey(file->target));
    finishFailedUploadFile(session, fileId);
    co_await replyThenFire(sendError(response, std::move(*failure)));
    co_return;
  }
  file->committed = true;
  session->lastActivity = handlers.now();
  reservedTargets_.erase(reservationKey(file->target));
  incoming().completeIncomingFile(session->id, fileId);
  IncomingAction action;
  action.action = RecentFileAction::upload;
  action.relativePath = entry->relativePath;
  action.fileName = entry->name;
  action.device = session->device;
  action.rootId = session->rootId;
  action.sizeBytes = entry->sizeBytes;
  action.mimeType = entry->mimeType;
  // Queued in order behind the reply, not waited for: a store writes and flushes the whole
  // preference file, which cost a small file's upload several times its transfer.
  co_await handlers.recordHistoryInBackground(std::move(action));
  bool allCommitted = true;
  for (const auto& item : session->files) allCommitted = allCommitted && item.second->committed;
  if (allCommitted) {
    if (auto it = sessions_.find(session->id); it != sessions_.end() && it->second == session) {
      sessions_.erase(it);
      incoming().removeIncomingTransfer(session->id);
    }
  }
  co_await replyThenFire(sendRecord(response, 200, *entry));
}

void UploadSessions::finishFailedUploadFile(const std::shared_ptr<Session>& session,
                                            const std::string& fileId) {
  std::int64_t bytes = 0;
  if (auto file = session->file(fileId)) bytes = file->bytesReceived;
  incoming().failIncomingFile(session->id, fileId, bytes);
  std::erase_if(session->files, [&](const auto& item) { return item.first == fileId; });
  bool done = true;
  for (const auto& item : session->files) done = done && item.second->committed;
  if (done) {
    if (auto it = sessions_.find(session->id); it != sessions_.end() && it->second == session) {
      sessions_.erase(it);
      incoming().removeIncomingTransfer(session->id);
    }
  }
}

// --- cancel --------------------------------------------------------------------------------

asio::awaitable<void> UploadSessions::handleCancel(FileApiHandlers& handlers,
                                                   http::Request& request,
                                                   http::Response& response) {
  JsonBodyResult<CancelUploadRequestDto> parsed =
      co_await handlers.readJsonBody<CancelUploadRequestDto>(request);
  if (auto* error = std::get_if<ErrorReply>(&parsed)) {
    co_await sendError(response, std::move(*error));
    co_return;
  }
  const CancelUploadRequestDto body = std::move(std::get<CancelUploadRequestDto>(parsed));
  PairCheckResult pair = handlers.checkPair(request, body.pairId, true, true);
  if (auto* error = std::get_if<ErrorReply>(&pair)) {
    co_await sendError(response, std::move(*error));
    co_return;
  }
  const bool canceled = co_await cancelUploadSession(body.sessionId, body.pairId);
  if (!canceled) {
    co_await sendError(response, sessionInvalid());
    co_return;
  }
  std::string json = R"({"canceled":true})";
  co_await sendJsonText(response, 200, std::move(json));
}

asio::awaitable<bool> UploadSessions::cancelUploadSession(std::string id,
                                                          std::optional<std::string> pairId) {
  auto it = sessions_.find(id);
  if (it == sessions_.end() || (pairId && *pairId != it->second->pairId)) co_return false;
  const std::shared_ptr<Session> session = it->second;
  session->canceled = true;
  sessions_.erase(it);
  canceledMarkers_[id] = CanceledMarker{session->pairId, plusMicros(now_(), kCanceledMarkerMicros)};
  incoming().removeIncomingTransfer(id);
  const SharedRootFileSystem fs = fileSystemFromSettings(container_);
  std::vector<std::shared_ptr<Completion>> running;
  // A copy: a content request that ends meanwhile drops its file from the session.
  const auto files = session->files;
  for (const auto& [fileId, file] : files) {
    if (file->committed) continue;
    file->canceled = true;
    file->token.reset();
    if (file->receiving && file->completion) {
      file->completion->requestStop();
      running.push_back(file->completion);
    } else {
      co_await deleteTempFile(fs, file->target);
      reservedTargets_.erase(reservationKey(file->target));
    }
  }
  for (const auto& completion : running) co_await completion->wait();
  co_return true;
}

asio::awaitable<void> UploadSessions::cancelAllUploadSessions() {
  std::vector<std::string> ids;
  for (const auto& item : sessions_) ids.push_back(item.first);
  for (const auto& id : ids) co_await cancelUploadSession(id);
  canceledMarkers_.clear();
  incoming().clearIncomingTransfers();
}

void UploadSessions::sweep(DateTime now) {
  affinity_.check();
  std::erase_if(canceledMarkers_, [&](const auto& item) { return item.second.expiresAt < now; });
  std::vector<std::shared_ptr<Session>> idle;
  for (const auto& [id, session] : sessions_) {
    bool receiving = false;
    for (const auto& item : session->files) receiving = receiving || item.second->receiving;
    if (!receiving && plusMicros(session->lastActivity, kIdleMicros) < now) idle.push_back(session);
  }
  if (idle.empty()) return;
  // The sweep must not wait: the temporary files go in the background.
  auto fs = std::make_shared<SharedRootFileSystem>(fileSystemFromSettings(container_));
  std::vector<UploadTarget> targets;
  for (const auto& session : idle) {
    sessions_.erase(session->id);
    incoming().removeIncomingTransfer(session->id);
    for (const auto& item : session->files) {
      if (item.second->committed) continue;
      reservedTargets_.erase(reservationKey(item.second->target));
      targets.push_back(item.second->target);
    }
  }
  if (executor_)
    spawnDetached(*executor_, "remove upload temporary files",
                  removeTempFiles(fs, std::move(targets)));
}

const Provider<UploadSessions> uploadSessionsProvider{
    "uploadSessionsProvider",
    [](ProviderContainer& container) { return std::make_shared<UploadSessions>(container); }};

void installUploadRoutes(FileApiHandlers& handlers) {
  UploadSessions& sessions = handlers.container().read(uploadSessionsProvider);
  handlers.addRoute({"POST", std::string(route::kUploadPrepare),
                     [&sessions](FileApiHandlers& h, http::Request& req, http::Response& res) {
                       return sessions.handlePrepare(h, req, res);
                     }});
  handlers.addRoute({"POST", std::string(route::kUploadContent),
                     [&sessions](FileApiHandlers& h, http::Request& req, http::Response& res) {
                       return sessions.handleContent(h, req, res);
                     }});
  handlers.addRoute({"POST", std::string(route::kUploadCancel),
                     [&sessions](FileApiHandlers& h, http::Request& req, http::Response& res) {
                       return sessions.handleCancel(h, req, res);
                     }});
  sessions.setClock([&handlers] { return handlers.now(); });
  handlers.addSweep([&sessions](DateTime now) { sessions.sweep(now); });
}

}  // namespace qv
