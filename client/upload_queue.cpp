/*
 * Sends files to an upload destination in sessions and keeps the state that the panel draws. A run
 * goes through beginRun(); then, for each group of files, prepareRun() gets a session and settles
 * name conflicts, queuePrepared() hands out the tokens, and sendRun() starts workers that send the
 * items with uploadOneFile(). Runs can overlap and share state_, sessionFiles_ and cancelMark_
 * without locks, so this code belongs on the executor's loop. State can change at a co_await, so a
 * run checks shown_ and the cancel mark it took at its start before it goes on to the next step.
 */
#include "client/upload_queue.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/serialize.hpp>
#include <exception>
#include <set>

#include "client/error_texts.hpp"
#include "client/file_source.hpp"
#include "client/peer_api_error.hpp"
#include "host/file_operation_error.hpp"
#include "host/shared_root_file_system.hpp"
#include "host/transfer_log.hpp"
#include "platform/async/app_loop.hpp"
#include "platform/async/loop_check.hpp"
#include "platform/async/one_shot_event.hpp"
#include "platform/async/spawn.hpp"
#include "platform/protocol/wire_names.hpp"
#include "records/record_codec.hpp"
#include "translations/texts.hpp"

namespace qv {

namespace {

// The cause of a refused upload for the log: the peer's code says more than its text alone.
std::string peerCause(const PeerApiError& error) {
  return error.code + ": " + error.message;
}

// Where the file goes, inside the destination's shared folder.
std::string uploadPath(const std::string& parentPath, const UploadItem& item) {
  return joinRelativePath(parentPath, item.source->name());
}

// Wall clock, used for the start time of a batch. The throttling of progress reports uses the
// steady clock instead, so a change of the system time does not disturb it.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The source id sent here is the key by which granted files, conflict lists and policies are
// matched to items later.
UploadFileMetadataDto metadataOf(const UploadSource& source) {
  return UploadFileMetadataDto{source.id(), source.name(), source.size(), source.mimeType(),
                               source.modifiedMs()};
}

// The statuses that cancelAllUploads() leaves alone. Canceled is not among them, which only means
// that such an item is set to canceled once more.
bool isFinal(UploadItemStatus status) {
  return status == UploadItemStatus::uploaded || status == UploadItemStatus::failed;
}

// The same four statuses that UploadPanelState::hasActiveUploads() counts. Keep the two in step,
// or beginRun() and addUploadFiles() will disagree on whether a run is going on.
bool isActive(UploadItemStatus status) {
  return status == UploadItemStatus::preparing || status == UploadItemStatus::queued ||
         status == UploadItemStatus::uploading || status == UploadItemStatus::saving;
}

// Adapts a FileSource to the interface the queue works with. Each method returns the source's own
// awaitable without being a coroutine itself, and the shared pointer keeps the source alive as
// long as the adapter.
class FileSourceUploads : public UploadDestination {
 public:
  explicit FileSourceUploads(std::shared_ptr<FileSource> source) : source_(std::move(source)) {}
  asio::awaitable<PrepareUploadResponseDto> prepareUpload(
      FileRootDto root, std::string parentPath, std::vector<UploadFileMetadataDto> files,
      std::map<std::string, std::string> policies, std::optional<std::string> sessionId) override {
    return source_->prepareUpload(std::move(root), std::move(parentPath), std::move(files),
                                  std::move(policies), std::move(sessionId));
  }
  asio::awaitable<FileEntryDto> uploadContent(CancelTokenPtr cancel, std::string fileId,
                                              std::string contentType, UploadProgress progress,
                                              std::string sessionId, std::int64_t size,
                                              ByteReader stream, std::string token) override {
    return source_->uploadContent(std::move(cancel), std::move(fileId), std::move(contentType),
                                  std::move(progress), std::move(sessionId), size,
                                  std::move(stream), std::move(token));
  }
  asio::awaitable<void> cancelUpload(std::string sessionId) override {
    return source_->cancelUpload(std::move(sessionId));
  }
  asio::awaitable<DeleteEntryResponseDto> deleteItem(FileRootDto root, FileEntryDto entry,
                                                     std::optional<std::string> token) override {
    return source_->deleteItem(std::move(root), std::move(entry), std::move(token));
  }
  asio::awaitable<FileEntryDto> renameItem(FileRootDto root, FileEntryDto entry,
                                           std::string newName) override {
    return source_->renameItem(std::move(root), std::move(entry), std::move(newName));
  }

 private:
  std::shared_ptr<FileSource> source_;
};

}  // namespace

std::shared_ptr<UploadDestination> uploadDestinationOf(std::shared_ptr<FileSource> source) {
  return std::make_shared<FileSourceUploads>(std::move(source));
}

UploadQueue::UploadQueue(asio::any_io_executor executor,
                         std::shared_ptr<UploadDestination> destination, FileRootDto root,
                         std::string parentPath, bool deletesUseTrash,
                         std::vector<UploadSourcePtr> initialSources, std::shared_ptr<UiPort> ui,
                         std::shared_ptr<KeepAwake> keepAwake, UploadedCallback uploaded)
    : executor_(std::move(executor)),
      destination_(std::move(destination)),
      root_(std::move(root)),
      parentPath_(std::move(parentPath)),
      deletesUseTrash_(deletesUseTrash),
      ui_(std::move(ui)),
      keepAwake_(std::move(keepAwake)),
      uploaded_(std::move(uploaded)) {
  // New items begin as preparing, so the panel counts as active even before start() is called, and
  // with no session yet canAddUploadFiles() answers false.
  for (auto& source : initialSources) {
    state_.items.push_back(std::make_shared<UploadItem>(std::move(source)));
  }
  // Both lists share the same item objects, so a status change shows in each of them.
  state_.batch = state_.items;
}

// Tells the listener that the state changed. Once shown_ is false nothing is reported, though the
// state may still change while transfers wind down.
void UploadQueue::rebuild() {
  if (shown_ && listener_) listener_();
}

// Gives the items one common outcome. An empty error also clears the text left by an earlier
// attempt.
void UploadQueue::markRun(const std::vector<UploadItemPtr>& items, UploadItemStatus status,
                          std::optional<std::string> error) {
  for (const auto& item : items) {
    item->status = status;
    item->error = error;
  }
}

asio::awaitable<void> UploadQueue::start() {
  if (!shown_) co_return;
  state_.started = true;
  // A copy, because files can be added to state_.items while this run is suspended; those get a
  // run of their own.
  auto items = state_.items;
  co_await runUploads(std::move(items));
}

// Chooses how many transfers go side by side. One file, or a list with a file above
// kSingleWorkerFileBytes, gets one worker; a batch above kTwoWorkerBatchBytes gets two; otherwise
// there is one per file up to kMaxUploadWorkers. The largest file is looked for in the list to
// send, but the byte total covers the whole batch, so files of an overlapping run weigh in too.
int UploadQueue::uploadWorkerCount(const std::vector<UploadItemPtr>& uploadList) const {
  if (uploadList.size() <= 1) return 1;
  std::int64_t largest = 0;
  for (const auto& item : uploadList) largest = std::max(largest, item->source->size());
  if (largest > kSingleWorkerFileBytes) return 1;
  std::int64_t batchBytes = 0;
  for (const auto& item : state_.batch) batchBytes += item->source->size();
  if (batchBytes > kTwoWorkerBatchBytes) return 2;
  return static_cast<int>(std::min<std::size_t>(uploadList.size(), kMaxUploadWorkers));
}

// Carries one run from start to end, one session-sized group after another. The next group is
// prepared only after the files of the one before have been sent.
asio::awaitable<void> UploadQueue::runUploads(std::vector<UploadItemPtr> items,
                                              std::optional<std::string> joinedSession) {
  if (items.empty()) co_return;
  auto self = shared_from_this();
  // Taken before the first suspension. cancelAllUploads() raises cancelMark_, so a difference
  // later means this run was canceled, even if newer runs have begun since.
  const auto mark = cancelMark_;
  beginRun(items, joinedSession.has_value());
  // The lock stays on between the sessions of one run.
  struct RunHold {
    UploadQueue& queue;
    bool held = false;
    // Runs on each way out of the coroutine. It is destroyed before self, so the queue still
    // exists here. After endPanel() the panel's holds are already dropped and there is none to
    // give back.
    ~RunHold() {
      if (held && !queue.ended_) queue.dropKeepAwake();
    }
  } hold{*this};
  // A session holds a limited number of files: a larger run fills one session, sends its
  // files, and goes on in a new one (a session left waiting would be dropped as idle).
  std::size_t begin = 0;
  while (begin < items.size()) {
    // If the cap were 100 and the joined session held 90, a run of 25 files would put 10 into it
    // and the other 15 into a new session.
    std::size_t room = kUploadSessionFileCap;
    if (joinedSession) {
      const std::size_t held = sessionFiles_[*joinedSession];
      room = held < kUploadSessionFileCap ? kUploadSessionFileCap - held : 0;
      if (room == 0) {
        joinedSession.reset();
        room = kUploadSessionFileCap;
      }
    }
    const std::size_t end = begin + std::min(room, items.size() - begin);
    auto reply = co_await prepareRun(items, begin, end, joinedSession, mark);
    // No reply ends the whole run and not just this group. When the prepare was refused or failed,
    // prepareRun() has marked the files of the later groups as well.
    if (!reply) co_return;
    const std::vector<UploadItemPtr> group(items.begin() + static_cast<std::ptrdiff_t>(begin),
                                           items.begin() + static_cast<std::ptrdiff_t>(end));
    auto uploadList = queuePrepared(group, *reply);
    // More groups follow, so the run takes a hold of its own before sendRun() takes and drops
    // another. The count goes 1, 2, 1 and never reaches 0 between two sessions.
    if (end < items.size() && !hold.held) {
      takeKeepAwake();
      hold.held = true;
    }
    co_await sendRun(std::move(uploadList), reply->sessionId, mark);
    if (mark != cancelMark_ || !shown_) co_return;
    begin = end;
    // The receiver's cancel ends the rest of the run too. These files were never queued, so
    // sendRun() did not touch them and they would otherwise stay preparing.
    if (begin < items.size() && state_.receiverCanceled) {
      const std::vector<UploadItemPtr> rest(items.begin() + static_cast<std::ptrdiff_t>(begin),
                                            items.end());
      markRun(rest, UploadItemStatus::canceled);
      rebuild();
      co_return;
    }
    // Files are left only when the group used up the room there was, so the next group has to open
    // a new session.
    joinedSession.reset();
  }
}

// Resets the items for a new attempt and decides what the batch, and so the progress shown,
// covers. A joined run is added to it; any other run replaces it, unless files of another run are
// still active.
void UploadQueue::beginRun(const std::vector<UploadItemPtr>& items, bool joined) {
  if (!joined) {
    // A session belongs to the run it was granted to. After a cancel the destination answers
    // "canceled" for the old one, so files added while this run prepares must not join it.
    state_.sessionId.reset();
    state_.receiverCanceled = false;
    // This run's own items are left out of the check because they can be active already: those
    // from the constructor and from addUploadFiles() start as preparing.
    const bool othersActive =
        std::any_of(state_.items.begin(), state_.items.end(), [&](const UploadItemPtr& item) {
          return isActive(item->status) &&
                 std::find(items.begin(), items.end(), item) == items.end();
        });
    if (othersActive) {
      // Another run is still preparing: the card keeps counting its files too.
      for (const auto& item : items) {
        // A retried item may still be in the batch. Adding it twice would count its bytes twice.
        if (std::find(state_.batch.begin(), state_.batch.end(), item) == state_.batch.end()) {
          state_.batch.push_back(item);
        }
      }
    } else {
      state_.batch = items;
      // Cleared so that queuePrepared() sets a new start time when the first files of this batch
      // are queued.
      state_.batchStartedMs.reset();
    }
  } else {
    // Joining keeps the start time and the session, so old and new files count as one batch.
    for (const auto& item : items) {
      if (std::find(state_.batch.begin(), state_.batch.end(), item) == state_.batch.end()) {
        state_.batch.push_back(item);
      }
    }
  }
  for (const auto& item : items) {
    item->status = UploadItemStatus::preparing;
    item->error.reset();
    item->bytesSent = 0;
    // A mark left from an earlier attempt would let sendRun() turn a new failure into a cancel by
    // the receiver.
    item->cutOff = false;
    // A token of an earlier session must never be sent again.
    item->token.reset();
  }
  rebuild();
}

// Says how many files, from at onward, fit into one prepare body. It adds up the serialized size
// of a request without files and of each file's metadata and policy. With a budget of 1000, a
// shell of 700 and files of 120 each, the sums are 820, 940 and 1060, so the answer is 2. While at
// is inside the list the answer is at least 1, which keeps the loop in prepareRun() moving.
std::size_t UploadQueue::prepareChunkSize(
    const std::vector<UploadItemPtr>& items, std::size_t at,
    const std::map<std::string, std::string>& policies) const {
  // The fields the queue does not see (the pair id, the session id) are measured by
  // placeholders longer than any real id.
  constexpr std::size_t kIdPlaceholder = 256;
  PrepareUploadRequestDto shell;
  shell.pairId.assign(kIdPlaceholder, 'x');
  shell.sessionId = std::string(kIdPlaceholder, 'x');
  shell.rootId = root_.id;
  shell.parentPath = parentPath_;
  std::size_t bytes = toJson(shell).size();
  const std::size_t budget = kPrepareBodyLimit - kPrepareBodyMargin;
  std::size_t count = 0;
  for (std::size_t i = at; i < items.size(); ++i) {
    const auto& source = *items[i]->source;
    // The extra byte is the comma between two list elements.
    std::size_t cost = toJson(metadataOf(source)).size() + 1;
    if (auto policy = policies.find(source.id()); policy != policies.end()) {
      // Serializing adds the quotes and escapes, so the real length is measured. The 2 covers the
      // colon and the comma of the entry.
      cost += boost::json::serialize(boost::json::value(policy->first)).size() +
              boost::json::serialize(boost::json::value(policy->second)).size() + 2;
    }
    // A file too large for a body of its own still goes, and gets the host's refusal.
    if (count > 0 && bytes + cost > budget) break;
    bytes += cost;
    ++count;
  }
  return count;
}

// Asks the destination to prepare the files run[begin, end) into one session, in as many
// prepares as their metadata needs, until it grants them all; answers none when the run ends
// here (canceled, refused, conflict question dismissed), marking run[begin, ...) with how it
// ended. Name conflicts of all prepares are gathered into one question.
asio::awaitable<std::optional<PrepareUploadResponseDto>> UploadQueue::prepareRun(
    const std::vector<UploadItemPtr>& run, std::size_t begin, std::size_t end,
    std::optional<std::string> joinedSession, std::uint64_t mark) {
  const auto first = run.begin() + static_cast<std::ptrdiff_t>(begin);
  // Reaches past this group to the end of the run: a failure here ends the run, so the files of
  // later groups must not be left preparing.
  const std::vector<UploadItemPtr> rest(first, run.end());
  // What still needs a grant: first the whole group, then after each question only the chunks that
  // were refused for a conflict.
  std::vector<UploadItemPtr> pending(first, run.begin() + static_cast<std::ptrdiff_t>(end));
  std::map<std::string, std::string> policies;
  PrepareUploadResponseDto granted;
  bool anyGranted = false;
  std::optional<std::string> opened;  // a session this group opened
  // The group ends without sending: what it opened must not stay open on the destination.
  auto abandon = [&] {
    // A joined session is left open, because files of other runs may still be going through it.
    if (opened) cancelRemoteUploadSession(*opened);
  };
  // Each round sends the pending files chunk by chunk. If the second of three chunks meets a
  // conflict, the first and third are granted, the user is asked, and a second round sends the
  // second chunk again with the chosen policies.
  for (;;) {
    std::vector<UploadItemPtr> conflicted;
    boost::json::array conflicts;
    std::size_t at = 0;
    while (at < pending.size()) {
      // Measured anew in each round, since policies chosen in between make the body larger.
      const std::size_t count = prepareChunkSize(pending, at, policies);
      const auto chunkBegin = pending.begin() + static_cast<std::ptrdiff_t>(at);
      const std::vector<UploadItemPtr> chunk(chunkBegin,
                                             chunkBegin + static_cast<std::ptrdiff_t>(count));
      std::vector<UploadFileMetadataDto> metadata;
      std::map<std::string, std::string> chunkPolicies;
      for (const auto& item : chunk) {
        metadata.push_back(metadataOf(*item->source));
        if (auto policy = policies.find(item->source->id()); policy != policies.end()) {
          chunkPolicies.insert(*policy);
        }
      }
      // The first grant fixes the session, and later chunks name it so that the group ends up in
      // one. Until then the chunk asks for the joined session or, with none, for a new one.
      const std::optional<std::string> session =
          anyGranted ? std::optional<std::string>(granted.sessionId) : joinedSession;
      std::optional<PrepareUploadResponseDto> reply;
      std::optional<PeerApiError> peerError;
      std::exception_ptr otherError;
      // The outcome is only stored here, so that the checks for a cancel and a closed panel come
      // before it is handled, whether the call succeeded or failed.
      try {
        auto prepared = co_await destination_->prepareUpload(
            root_, parentPath_, std::move(metadata), std::move(chunkPolicies), session);
        reply = std::move(prepared);
      } catch (const PeerApiError& error) {
        peerError = error;
      } catch (...) {
        otherError = std::current_exception();
      }
      // A prepare that named a joined session can still be answered with another session id. That
      // session then counts as opened by this group and is canceled if the group is given up.
      if (reply && !opened && (!joinedSession || reply->sessionId != *joinedSession)) {
        opened = reply->sessionId;
      }
      if (mark != cancelMark_) {
        // Canceled while preparing: the items are canceled already; a session granted after
        // the cancel must not stay open on the destination.
        if (reply && reply->sessionId != opened) cancelRemoteUploadSession(reply->sessionId);
        abandon();
        co_return std::nullopt;
      }
      if (!shown_) {
        abandon();
        co_return std::nullopt;
      }
      if (reply) {
        if (!anyGranted) {
          // The destination answered with a different session than the one to be joined, so this
          // run stands alone: the batch becomes this run and gets a new start time.
          if (joinedSession && reply->sessionId != *joinedSession) {
            state_.batch = run;
            state_.batchStartedMs.reset();
          }
          granted.sessionId = reply->sessionId;
          anyGranted = true;
        }
        // Counted per session and across runs. runUploads() reads it to know how much room a
        // joining run finds.
        sessionFiles_[reply->sessionId] += chunk.size();
        for (auto& [id, file] : reply->files) granted.files.insert_or_assign(id, file);
        at += count;
        continue;
      }
      if (otherError) {
        logTransferFailure("Preparing an upload", parentPath_, otherError);
        markRun(rest, UploadItemStatus::failed, uploadErrorText(describeError(otherError)));
        rebuild();
        abandon();
        co_return std::nullopt;
      }
      // The session to join is gone and nothing was granted yet, so the same chunk is asked again
      // without one: at does not move. joinedSession is empty from then on, so this branch is
      // taken once at most.
      if (peerError->code == filecode::kSessionInvalid && joinedSession && !anyGranted) {
        state_.batch = run;
        state_.batchStartedMs.reset();
        joinedSession.reset();
        continue;
      }
      // Counts as the receiver's cancel only if the request named a session; without one the
      // answer is handled as a plain refusal below. The destination has already called this
      // session canceled, so no cancel is sent for it.
      if (peerError->code == filecode::kCanceled && session) {
        state_.receiverCanceled = true;
        markRun(rest, UploadItemStatus::canceled);
        rebuild();
        co_return std::nullopt;
      }
      if (peerError->code == filecode::kNameConflict) {
        // Asked about together with the other prepares' conflicts.
        const auto* listed = peerError->details.if_contains(wire::kConflicts);
        if (listed && listed->is_array()) {
          for (const auto& conflict : listed->get_array()) conflicts.push_back(conflict);
        } else {
          // Without a list, each file of the chunk is taken as conflicting. An empty list would
          // leave nothing to ask about, and askConflictPolicy() would answer as if the question
          // had been dismissed.
          for (const auto& item : chunk) {
            conflicts.push_back(boost::json::object{{wire::kFileId, item->source->id()}});
          }
        }
        // The whole chunk goes again and not just the files listed, because a refused prepare has
        // given none of its files a token.
        conflicted.insert(conflicted.end(), chunk.begin(), chunk.end());
        at += count;
        continue;
      }
      logTransferFailure("Preparing an upload", parentPath_, peerCause(*peerError));
      markRun(rest, UploadItemStatus::failed,
              uploadErrorText({ErrorKind::peer, peerError->code, peerError->message}));
      rebuild();
      abandon();
      co_return std::nullopt;
    }
    if (conflicted.empty()) break;
    boost::json::object details;
    details[wire::kConflicts] = std::move(conflicts);
    auto answer = co_await askConflictPolicy(conflicted, details);
    // The question can stay open for a long time, so the run may have been canceled or the panel
    // closed meanwhile.
    if (mark != cancelMark_ || !shown_) {
      abandon();
      co_return std::nullopt;
    }
    if (!answer) {
      markRun(rest, UploadItemStatus::canceled);
      rebuild();
      abandon();
      co_return std::nullopt;
    }
    // Answers from earlier rounds are kept; a newer one for the same file replaces the older.
    for (auto& [id, policy] : *answer) policies.insert_or_assign(id, std::move(policy));
    pending = std::move(conflicted);
  }
  co_return granted;
}

// The granted files become queued with their tokens; the others fail. Answers the files to
// send, in run order.
std::vector<UploadItemPtr> UploadQueue::queuePrepared(const std::vector<UploadItemPtr>& items,
                                                      const PrepareUploadResponseDto& reply) {
  // From here on canAddUploadFiles() answers true although uploads are active, and files added
  // meanwhile join this session.
  state_.sessionId = reply.sessionId;
  std::vector<UploadItemPtr> uploadList;
  for (const auto& item : items) {
    auto file = reply.files.find(item->source->id());
    if (file == reply.files.end()) {
      // A file missing from the reply fails alone; the others are still sent.
      item->status = UploadItemStatus::failed;
      item->error = std::string(i18n::t().transfers.receiverDidNotPrepare());
      logTransferFailure("Upload", uploadPath(parentPath_, *item),
                         "The receiver did not prepare it");
      continue;
    }
    item->status = UploadItemStatus::queued;
    item->token = file->second.token;
    item->targetName = file->second.targetName;
    uploadList.push_back(item);
  }
  rebuild();
  // Set only when empty, so a batch that needs several sessions keeps the time of its first.
  if (!uploadList.empty() && !state_.batchStartedMs) state_.batchStartedMs = nowMs();
  return uploadList;
}

// The run's workers, then the receiver's cancel read from transfers that were cut off.
asio::awaitable<void> UploadQueue::sendRun(std::vector<UploadItemPtr> uploadList,
                                           std::string sessionId, std::uint64_t mark) {
  takeKeepAwake();
  const int workers = uploadWorkerCount(uploadList);
  // The index of the next file, shared by the workers, so a worker that gets through small files
  // quickly takes more of them. It needs no lock, as a worker reads and raises it without
  // suspending in between.
  auto next = std::make_shared<std::size_t>(0);
  auto remaining = std::make_shared<int>(workers);
  auto allDone = std::make_shared<OneShotEvent>(executor_);
  for (int i = 0; i < workers; ++i) {
    // The workers refer to uploadList in this coroutine's frame, so sendRun() must not finish
    // before the last of them does. The wait below sees to that.
    asio::co_spawn(executor_, uploadWorker(next, uploadList, sessionId, mark),
                   [remaining, allDone](std::exception_ptr error) {
                     // An exception that escapes is logged, and the worker still counts as
                     // finished; without that the wait would never end.
                     if (error) LogEscaped("run an upload worker")(error);
                     if (--*remaining == 0) allDone->set();
                   });
  }
  while (*remaining > 0) co_await allDone->wait();
  const bool anyCutOff = std::any_of(uploadList.begin(), uploadList.end(), [](const auto& item) {
    return item->status == UploadItemStatus::failed && item->cutOff;
  });
  // A cut connection alone does not tell why it was cut, so the session is asked once after the
  // workers are done, however many transfers broke off.
  if (anyCutOff && !state_.receiverCanceled && shown_ && mark == cancelMark_) {
    const bool canceled = co_await receiverCanceledSession(sessionId);
    if (canceled && shown_) state_.receiverCanceled = true;
  }
  // Items still queued are those the workers did not take once receiverCanceled was set.
  if (state_.receiverCanceled) {
    for (const auto& item : uploadList) {
      // A receiver that cancels a file it is receiving cuts the connection; that transfer
      // was canceled by the receiver, not failed.
      if (item->status == UploadItemStatus::queued ||
          (item->status == UploadItemStatus::failed && item->cutOff)) {
        item->status = UploadItemStatus::canceled;
        item->error.reset();
      }
    }
  }
  dropKeepAwake();
  rebuild();
}

asio::awaitable<void> UploadQueue::uploadWorker(std::shared_ptr<std::size_t> next,
                                                const std::vector<UploadItemPtr>& uploadList,
                                                std::string sessionId, std::uint64_t cancelMark) {
  auto self = shared_from_this();
  while (*next < uploadList.size()) {
    // Checked again before each file. Files left behind stay queued here; sendRun() or
    // cancelAllUploads() gives them their final status.
    if (!shown_ || state_.receiverCanceled || cancelMark != cancelMark_) break;
    auto item = uploadList[(*next)++];
    // An item canceled while it waited is not sent.
    if (item->status != UploadItemStatus::queued) continue;
    co_await uploadOneFile(item, sessionId);
  }
}

void UploadQueue::onUploadProgress(UploadItem& item, std::uint64_t sent) {
  if (!shown_) return;
  // A late report must not bring back an item that was canceled or finished in the meantime.
  if (item.status != UploadItemStatus::uploading && item.status != UploadItemStatus::saving) return;
  const auto size = item.source->size();
  const auto now = std::chrono::steady_clock::now();
  // Limits the figure to the size of the source: 120 reported for 100 bytes counts as 100, so the
  // batch never shows more than its total.
  const auto sentBytes = static_cast<std::int64_t>(
      std::min<std::uint64_t>(sent, static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0))));
  // Reports that follow the last one too soon are dropped to save redraws. The report that reaches
  // the full size gets through regardless, since it moves the item to saving.
  if (sentBytes < size && item.lastProgressAt &&
      now - *item.lastProgressAt < kUploadProgressInterval) {
    return;
  }
  item.lastProgressAt = now;
  item.bytesSent = sentBytes;
  // The bytes are out, but the destination has not answered yet; uploadOneFile() sets the final
  // status when it does.
  if (sentBytes >= size) item.status = UploadItemStatus::saving;
  rebuild();
}

// Sends one queued item and settles its status. The transfer leaves its outcome in entry,
// peerError or otherError, and the clean-up at the end follows in each case. If the panel was
// closed meanwhile the status is left alone, but the uploaded callback and the clean-up still run.
asio::awaitable<void> UploadQueue::uploadOneFile(UploadItemPtr item, std::string sessionId) {
  auto self = shared_from_this();
  auto handle = std::make_shared<CancelToken>();
  // Registered before the first suspension, so that a cancel by the user or the receiver reaches
  // this transfer.
  state_.cancelHandles.push_back(handle);
  item->cancelHandle = handle;
  item->status = UploadItemStatus::uploading;
  // Raised before the source is opened. endPanel() does not release a source with readers, so it
  // stays usable until the end of this function.
  ++item->sourceReaders;
  rebuild();

  std::optional<FileEntryDto> entry;
  std::optional<PeerApiError> peerError;
  std::exception_ptr otherError;
  try {
    auto stream = item->source->openRead();
    // The callback holds the queue weakly, so a destination that keeps it longer does not keep the
    // queue alive. The item is held strongly and stays valid.
    std::weak_ptr<UploadQueue> weak = self;
    UploadProgress progress = [weak, item](std::uint64_t sent, std::optional<std::uint64_t>) {
      if (auto queue = weak.lock()) queue->onUploadProgress(*item, sent);
    };
    const auto contentType = item->source->mimeType().value_or(kDefaultUploadContentType);
    auto stored = co_await destination_->uploadContent(
        handle, item->source->id(), contentType, std::move(progress), sessionId,
        item->source->size(), std::move(stream), item->token.value_or(""));
    entry = std::move(stored);
  } catch (const PeerApiError& error) {
    peerError = error;
  } catch (...) {
    otherError = std::current_exception();
  }

  const bool ownCanceled = handle->isCancelled();
  // The reason tells who canceled: kCanceledByReceiverReason is set further down by another
  // transfer that learned of the receiver's cancel; other reasons count as the user's.
  const bool userCanceled = ownCanceled && handle->reason() != kCanceledByReceiverReason;
  bool byReceiver = false;
  // An error without a status means no answer arrived. sendRun() may later turn such a failure
  // into a cancel.
  if (peerError) item->cutOff = !peerError->status;
  // Settled out here because C++ allows no co_await inside a catch block.
  if (peerError && !userCanceled) {
    // The cancel is already known, so errors it can have caused are put down to it: a canceled
    // token, a cut connection, or a session that is invalid or canceled. Other errors remain
    // failures of this file.
    if (state_.receiverCanceled) {
      byReceiver = ownCanceled || item->cutOff || peerError->code == filecode::kSessionInvalid ||
                   peerError->code == filecode::kCanceled;
    } else if (peerError->code == filecode::kCanceled && shown_) {
      // The destination also answers "canceled" for one transfer that broke off; only the
      // session itself says whether the receiver canceled them all.
      byReceiver = co_await receiverCanceledSession(sessionId);
      // Another transfer may have found out about the cancel while this one was asking.
      byReceiver = byReceiver || state_.receiverCanceled;
    }
  }
  if (entry) {
    // Called even when the panel is closed, because the file has arrived. An error in the callback
    // is logged and does not make the upload count as failed.
    if (uploaded_) {
      try {
        co_await uploaded_(*entry, item->source);
      } catch (...) {
        logTransferFailure("Handing on an uploaded file", entry->relativePath,
                           std::current_exception());
      }
    }
    if (shown_) {
      // Set to the full size because the last progress report may not have come.
      item->bytesSent = item->source->size();
      item->result = entry;
      item->targetName = entry->name;
      item->status = UploadItemStatus::uploaded;
      item->error.reset();
    }
  } else if (peerError && shown_) {
    if (userCanceled) {
      // The user's own cancel, whatever the transport made of it.
      item->status = UploadItemStatus::canceled;
      item->error.reset();
    } else if (byReceiver) {
      // The flag stops the workers from taking more files, and the loop cancels the transfers
      // still running. This transfer is over, so its own handle is skipped. The reason given keeps
      // the others from being taken for cancels by the user.
      state_.receiverCanceled = true;
      for (const auto& other : state_.cancelHandles) {
        if (other != handle) other->cancel(kCanceledByReceiverReason);
      }
      item->status = UploadItemStatus::canceled;
      item->error.reset();
    } else {
      item->status = UploadItemStatus::failed;
      item->error = uploadErrorText({ErrorKind::peer, peerError->code, peerError->message});
      logTransferFailure("Upload", uploadPath(parentPath_, *item), peerCause(*peerError));
    }
  } else if (otherError && shown_) {
    // Once the token is canceled, the kind of exception does not matter: the item counts as
    // canceled and nothing is logged.
    if (ownCanceled) {
      item->status = UploadItemStatus::canceled;
      item->error.reset();
    } else {
      item->status = UploadItemStatus::failed;
      item->error = uploadErrorText(describeError(otherError));
      logTransferFailure("Upload", uploadPath(parentPath_, *item), otherError);
    }
  }
  std::erase(state_.cancelHandles, handle);
  item->cancelHandle.reset();
  // endPanel() passed over this source because it was still being read, so the last reader
  // releases it.
  if (--item->sourceReaders == 0 && ended_) item->source->release();
  rebuild();
}

// Turns the conflicts into one question and its answer into a policy per file: yes gives replace,
// no gives keepBoth. No answer comes back when the question is dismissed, and prepareRun() then
// cancels the files.
asio::awaitable<std::optional<std::map<std::string, std::string>>> UploadQueue::askConflictPolicy(
    const std::vector<UploadItemPtr>& runItems, const boost::json::object& details) {
  std::set<std::string> ids;
  const auto* conflicts = details.if_contains(wire::kConflicts);
  if (conflicts && conflicts->is_array()) {
    for (const auto& value : conflicts->get_array()) {
      // Entries without a text id are passed over. The set also keeps a file that is listed twice
      // from being named twice.
      if (!value.is_object()) continue;
      const auto* id = value.get_object().if_contains(wire::kFileId);
      if (id && id->is_string()) ids.insert(std::string(id->get_string()));
    }
  } else {
    for (const auto& item : runItems) ids.insert(item->source->id());
  }
  std::vector<UploadItemPtr> conflicting;
  // Goes through the items and not the ids, so names appear in run order and ids that match no
  // item drop out.
  for (const auto& item : runItems) {
    if (ids.count(item->source->id())) conflicting.push_back(item);
  }
  if (conflicting.empty()) co_return std::nullopt;
  std::string names;
  for (const auto& item : conflicting) {
    if (!names.empty()) names += "\n";
    names += item->source->name();
  }
  auto answer = co_await ui_->showUploadConflictDialog(names);
  if (!answer) co_return std::nullopt;
  std::map<std::string, std::string> policies;
  for (const auto& item : conflicting) {
    policies[item->source->id()] = std::string(
        valueName(*answer ? UploadConflictPolicy::replace : UploadConflictPolicy::keepBoth));
  }
  co_return policies;
}

asio::awaitable<bool> UploadQueue::receiverCanceledSession(std::string sessionId) {
  // A session the receiver canceled answers `kCanceled` to any later preparation in it; a
  // preparation without files adds nothing to a live one.
  try {
    std::vector<UploadFileMetadataDto> none;
    std::map<std::string, std::string> policies;
    std::optional<std::string> joined = std::move(sessionId);
    co_await destination_->prepareUpload(root_, parentPath_, std::move(none), std::move(policies),
                                         std::move(joined));
  } catch (const PeerApiError& error) {
    // Any other error code leaves the question open and counts as not canceled.
    co_return error.code == filecode::kCanceled;
  } catch (...) {
    // Only asks whether the receiver canceled; the upload's own failure is what gets reported.
  }
  co_return false;
}

// Holds are counted, so overlapping runs share one lock: counts of 1, 2, 1, 0 mean one acquire()
// and one release(). The count is kept even when there is no keepAwake_.
void UploadQueue::takeKeepAwake() {
  if (++state_.keepAwakeCount == 1 && keepAwake_) keepAwake_->acquire();
}

void UploadQueue::dropKeepAwake() {
  // endPanel() may have dropped this hold already. A run that winds down later then finds 0 here
  // and must not release the lock again.
  if (state_.keepAwakeCount == 0) return;
  if (--state_.keepAwakeCount == 0 && keepAwake_) keepAwake_->release();
}

void UploadQueue::cancelRemoteUploadSession(std::string sessionId) {
  // The destination and the id are parameters and not captures: the lambda object is gone before
  // the coroutine finishes, while parameters live in its frame. The request does not use the queue
  // and can outlast it.
  auto task = [](std::shared_ptr<UploadDestination> destination,
                 std::string id) -> asio::awaitable<void> {
    try {
      co_await destination->cancelUpload(std::move(id));
    } catch (...) {
      // The peer drops a session nobody continues on its own; the trace is all that is left.
      logTransferFailure("Canceling an upload session on the peer", {}, std::current_exception());
    }
  };
  spawnDetached(executor_, "cancel an upload session on the peer",
                task(destination_, std::move(sessionId)));
}

void UploadQueue::cancelAllUploads() {
  assertOnLoop(executor_);
  // Raised before the transfers are canceled, so a run that resumes because of the cancel already
  // sees that it is over.
  ++cancelMark_;
  for (const auto& handle : state_.cancelHandles) handle->cancel(kCanceledReason);
  // Running items show as canceled at once. If such a transfer still succeeds while the panel is
  // shown, uploadOneFile() changes the item to uploaded.
  for (const auto& item : state_.items) {
    if (!isFinal(item->status)) {
      item->status = UploadItemStatus::canceled;
      item->error.reset();
    }
  }
  rebuild();
  // A session still being prepared is not known here yet; prepareRun() cancels it when the reply
  // arrives.
  if (state_.sessionId) cancelRemoteUploadSession(*state_.sessionId);
}

// Ends the panel for good: cancels what is active, releases the sources and gives back the holds.
// Repeated calls do nothing.
void UploadQueue::endPanel() {
  assertOnLoop(executor_);
  if (ended_) return;
  const bool active = state_.hasActiveUploads();
  // Cleared before the cancel, so that cancelAllUploads() no longer calls the listener.
  shown_ = false;
  ended_ = true;
  if (active) cancelAllUploads();
  for (const auto& item : state_.items) {
    // Sources still being read are left to uploadOneFile(), which releases them when the last
    // reader is done.
    if (item->sourceReaders == 0) item->source->release();
  }
  // Only this panel's own holds: a download or another panel may still need the lock.
  while (state_.keepAwakeCount > 0) dropKeepAwake();
}

// Takes over the sources. When the panel is no longer shown they are released right away, since no
// item will hold them.
asio::awaitable<void> UploadQueue::addUploadFiles(std::vector<UploadSourcePtr> sources) {
  if (sources.empty()) co_return;
  if (!shown_) {
    for (auto& source : sources) source->release();
    co_return;
  }
  std::optional<std::string> joined;
  // Files join only a session that is in use. A sessionId left from a finished run is ignored, and
  // if the active run has no session yet the new files start a run of their own.
  if (state_.hasActiveUploads()) joined = state_.sessionId;
  std::vector<UploadItemPtr> added;
  for (auto& source : sources) {
    added.push_back(std::make_shared<UploadItem>(std::move(source)));
    state_.items.push_back(added.back());
  }
  rebuild();
  co_await runUploads(std::move(added), std::move(joined));
}

// Files can be dropped at any moment, so they are turned away while the panel is closing or an
// active run has no session yet. Rejected sources are released here, as nobody else will do it.
asio::awaitable<void> UploadQueue::acceptDroppedUploadFiles(std::vector<UploadSourcePtr> sources) {
  if (shown_ && !state_.closing && state_.canAddUploadFiles()) {
    co_await addUploadFiles(std::move(sources));
    co_return;
  }
  for (auto& source : sources) source->release();
}

asio::awaitable<void> UploadQueue::pickUploadFiles() {
  auto picked = co_await ui_->pickLocalFilesForUpload();
  if (picked.empty()) co_return;
  // The sources are built on the pool so that the loop stays free. The closure owns the picked
  // files and does not touch the queue.
  auto build = [picked = std::move(picked)] {
    std::vector<UploadSourcePtr> sources;
    for (const auto& file : picked) sources.push_back(makePickedUploadSource(file));
    return sources;
  };
  auto sources = co_await onPool(std::move(build));
  // The panel may have closed during the picking; addUploadFiles() checks that and releases the
  // sources.
  co_await addUploadFiles(std::move(sources));
}

asio::awaitable<void> UploadQueue::retry(UploadItemPtr item) {
  // Only failed items can be retried, canceled ones not. The item goes through a run of its own
  // without joining a session.
  if (!item || item->status != UploadItemStatus::failed) co_return;
  std::vector<UploadItemPtr> one{item};
  co_await runUploads(std::move(one));
}

asio::awaitable<void> UploadQueue::retryFailed() {
  // Sent as a single run, so the failed files share sessions and conflict questions. With none,
  // runUploads() returns at once.
  std::vector<UploadItemPtr> failed;
  for (const auto& item : state_.items) {
    if (item->status == UploadItemStatus::failed) failed.push_back(item);
  }
  co_await runUploads(std::move(failed));
}

asio::awaitable<bool> UploadQueue::confirmCancelUploads() {
  auto answer = co_await ui_->showYesNoDialog(std::string(i18n::t().transfers.cancelUploadTitle()),
                                              std::nullopt);
  // A dismissed question has no value and counts as no.
  if (answer != true) co_return false;
  cancelAllUploads();
  co_return true;
}

// Closes the panel and answers the entries uploaded so far, or none if the panel stays open, has
// already ended or is already closing.
asio::awaitable<std::optional<std::vector<FileEntryDto>>> UploadQueue::closeUploadPanel() {
  if (state_.closing) co_return std::nullopt;
  state_.closing = true;
  if (state_.hasActiveUploads()) {
    const bool confirmed = co_await confirmCancelUploads();
    if (!confirmed) {
      // The user chose to go on, so closing can be tried again and dropped files are accepted once
      // more.
      state_.closing = false;
      co_return std::nullopt;
    }
  }
  // The panel may have ended while the question was open.
  if (!shown_) co_return std::nullopt;
  std::vector<FileEntryDto> results;
  for (const auto& item : state_.items) {
    if (item->status == UploadItemStatus::uploaded && item->result)
      results.push_back(*item->result);
  }
  // endPanel() looks at ended_ and not at shown_, so its clean-up still works after this.
  shown_ = false;
  co_return results;
}

asio::awaitable<void> UploadQueue::uploadedItemAction(UploadItemPtr item,
                                                      UploadedItemAction action) {
  if (action == UploadedItemAction::delete_) {
    co_await deleteUploadedItem(std::move(item));
  } else {
    co_await renameUploadedItem(std::move(item));
  }
}

// Asks, then deletes. If the trash turns out to be unavailable, the loop asks a second time, now
// with the wording for a permanent delete, and sends the token from the first refusal.
asio::awaitable<void> UploadQueue::deleteUploadedItem(UploadItemPtr item,
                                                      std::optional<std::string> retryToken) {
  if (!item || item->status != UploadItemStatus::uploaded || !item->result) co_return;
  const auto& texts = i18n::t();
  for (;;) {
    const bool permanent = retryToken || !deletesUseTrash_;
    std::string title(permanent ? texts.browser.deletePermanentlyTitle()
                                : texts.browser.moveToTrashTitle());
    std::string message =
        permanent ? std::string(texts.common.cannotBeUndone()) : item->result->name;
    auto answer = co_await ui_->showYesNoDialog(std::move(title), std::move(message));
    if (answer != true) co_return;
    std::optional<std::string> nextToken;
    std::optional<std::string> snack;
    try {
      co_await destination_->deleteItem(root_, *item->result, retryToken);
      if (shown_) {
        // The item leaves the list but stays in the batch, so the count of finished files does not
        // drop.
        std::erase(state_.items, item);
        item->source->release();
        rebuild();
      }
      co_return;
    } catch (const PeerApiError& error) {
      const auto* token = error.details.if_contains(wire::kPermanentRetryToken);
      // The peer must supply a text token for the second attempt; without one the refusal is shown
      // as an error.
      if (error.code == filecode::kTrashUnavailable && token && token->is_string() && shown_) {
        nextToken = std::string(token->get_string());
      } else {
        snack = errorText(std::current_exception());
      }
    } catch (const FileOperationException& error) {
      if (error.code() == filecode::kTrashUnavailable && shown_) {
        // This exception brings no token, so a fixed one is used. Having a token is what makes the
        // next round a permanent delete.
        nextToken = kLocalConfirmedRetryToken;
      } else {
        snack = errorText(std::current_exception());
      }
    }
    if (nextToken) {
      retryToken = std::move(nextToken);
      continue;
    }
    // Shown after the catch blocks, since a co_await is not allowed inside them.
    if (snack) co_await ui_->showErrorSnackBar(*snack);
    co_return;
  }
}

asio::awaitable<void> UploadQueue::renameUploadedItem(UploadItemPtr item) {
  if (!item || item->status != UploadItemStatus::uploaded || !item->result) co_return;
  const auto& texts = i18n::t();
  // A copy, because the item's result can be replaced while the dialog is open.
  const auto current = item->result->name;
  auto answer = co_await ui_->showNameInputDialog(std::string(texts.browser.rename()), current,
                                                  std::string(texts.browser.newName()),
                                                  item->result->kind != FileEntryKind::directory);
  // An empty or unchanged name sends no request.
  if (!answer || answer->empty() || *answer == current) co_return;
  std::optional<std::string> snack;
  try {
    auto renamed = co_await destination_->renameItem(root_, *item->result, *answer);
    if (shown_) {
      item->result = renamed;
      // shownName() prefers targetName, so the list shows the new name after the redraw.
      item->targetName = *answer;
      rebuild();
    }
  } catch (const PeerApiError&) {
    snack = errorText(std::current_exception());
  } catch (const FileOperationException&) {
    snack = errorText(std::current_exception());
  }
  if (snack) co_await ui_->showErrorSnackBar(*snack);
}

}  // namespace qv
