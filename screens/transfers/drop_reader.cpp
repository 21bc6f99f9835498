/*
 * Turns a drop into upload sources in two stages. `DroppedItemsReader` first collects one answer
 * per item, from its caller or from a timer, and hands the URIs over in item order.
 * `droppedSources` then maps each URI to a local path and opens and checks the file there. A URI
 * that fails is skipped without stopping the rest.
 */
#include "screens/transfers/drop_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/logger/logger.hpp"

namespace qv::screens {
namespace {

const log::Logger kLogger("UploadFileDropRegion");

// The nanosecond part counts forward from the second even before 1970, so cutting it off rounds
// down: -2 s and 999999999 ns give -2000 + 999 = -1001 ms.
std::int64_t modifiedMsOf(const struct stat& status) {
  // Whole milliseconds, rounded towards the past.
  const auto ms = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000 +
                  static_cast<std::int64_t>(status.st_mtim.tv_nsec) / 1000000;
  return ms;
}

}  // namespace

bool isOwnDrag(const QMimeData* data) {
  return data && data->hasFormat(QString::fromLatin1(kOwnDragMimeType));
}

std::optional<std::filesystem::path> localPathOfDroppedUri(const QUrl& uri) {
  if (!uri.isValid() || uri.scheme() != QLatin1String("file")) return std::nullopt;
  const QString host = uri.host();
  // The path alone would lose the host, so another computer's file could be mistaken for a local
  // one.
  if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
    return std::nullopt;
  }
  // The decoded bytes of the path as the file system has them (names need not be UTF-8).
  const QByteArray bytes = QByteArray::fromPercentEncoding(uri.path(QUrl::FullyEncoded).toLatin1());
  if (bytes.isEmpty()) return std::nullopt;
  return std::filesystem::path(
      std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

UploadSourcePtr droppedFileSource(const std::filesystem::path& path) {
  // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer, and
  // O_NOCTTY keeps a terminal device from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;  // missing, a dangling link or unreadable: left out
  struct stat status {};
  const int statResult = ::fstat(fd, &status);
  // `close` may overwrite errno, so the error of `fstat` is kept before it.
  const int statError = errno;
  ::close(fd);
  if (statResult != 0) throw std::system_error(statError, std::generic_category(), "fstat");
  if (!S_ISREG(status.st_mode)) return nullptr;
  const auto name = path.filename().string();
  // The descriptor served only for the check. The source stores a factory that makes a reader from
  // the path when called.
  return std::make_shared<UploadSource>(name, static_cast<std::int64_t>(status.st_size),
                                        std::nullopt, modifiedMsOf(status), path,
                                        [path] { return makeFileReader(path); });
}

std::vector<UploadSourcePtr> droppedSources(const std::vector<QUrl>& uris) {
  std::vector<UploadSourcePtr> sources;
  for (const auto& uri : uris) {
    // The try block is inside the loop, so one bad URI costs only itself. A null source is dropped
    // without a log line, while a foreign URI is thrown to reach the warning below.
    try {
      const auto path = localPathOfDroppedUri(uri);
      if (!path) throw std::invalid_argument("not a local file URI");
      if (auto source = droppedFileSource(*path)) sources.push_back(std::move(source));
    } catch (const std::exception& error) {
      kLogger.warning("Could not process dropped URI " + uri.toString().toStdString(),
                      error.what());
    }
  }
  return sources;
}

DroppedItemsReader::DroppedItemsReader(std::shared_ptr<BrowserClock> clock, std::size_t items,
                                       Done done)
    : clock_(std::move(clock)), items_(items), pending_(items), done_(std::move(done)) {
  // A drop with no items finishes inside the constructor, so `done` may run before the caller has
  // its pointer to the reader.
  if (pending_ == 0) complete();
}

DroppedItemsReader::~DroppedItemsReader() {
  for (auto& item : items_) {
    if (item.timer) clock_->stop(*item.timer);
  }
}

void DroppedItemsReader::wait(std::size_t item) {
  // An unknown index, an answered item and a running timer are all ignored, so a repeated call
  // does not extend the wait.
  if (item >= items_.size() || items_[item].answered || items_[item].timer) return;
  std::weak_ptr<DroppedItemsReader> weak = weak_from_this();
  items_[item].timer = clock_->start(kDroppedItemTimeout, [weak, item] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before `answer`, which would otherwise stop a timer that has already fired.
    self->items_[item].timer.reset();
    kLogger.warning("Timed out while reading a dropped file URI");
    self->answer(item, std::nullopt);
  });
}

void DroppedItemsReader::answer(std::size_t item, std::optional<QUrl> uri) {
  // A late answer stops here. Counting it would lower `pending_` twice for one item and finish the
  // drop too early.
  if (item >= items_.size() || items_[item].answered) return;
  auto& entry = items_[item];
  entry.answered = true;
  if (entry.timer) {
    clock_->stop(*entry.timer);
    entry.timer.reset();
  }
  entry.uri = std::move(uri);
  if (--pending_ == 0) complete();
}

void DroppedItemsReader::complete() {
  if (finished_) return;
  finished_ = true;
  std::vector<QUrl> uris;
  for (const auto& item : items_) {
    if (item.uri) uris.push_back(*item.uri);
  }
  if (done_) done_(std::move(uris));
}

}  // namespace qv::screens
