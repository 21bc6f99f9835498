/*
 * Turns one session's progress figures into a fraction and four display strings. Every setter
 * follows one path: an unchanged value returns early, a new one is stored, inputsChanged goes out,
 * and recompute() derives all outputs again and emits textsChanged. The free functions choose the
 * wording from the current translations, while the arithmetic is left to the transfer rules. A
 * timer runs the same recompute() while a session has files and a start time, because the time
 * left also moves with the clock.
 */
#include "screens/transfers/transfer_progress_view.hpp"

#include <QDateTime>

#include "translations/texts.hpp"

namespace qv::screens {
namespace {

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

QString transferCounterText(const TransferProgress& progress) {
  // No files gives no text, and a single file shows its name instead of a counter. With 2 finished
  // and 1 active of 5 files, the counter value is 3.
  if (progress.fileCount < 1) return {};
  if (progress.fileCount == 1) return qs(progress.currentName);
  const auto& texts = i18n::t().transfers;
  const auto n = transferCounterValue(progress);
  return qs(progress.direction == TransferDirection::upload
                ? texts.uploadingFiles(n, progress.fileCount)
                : texts.receivingFiles(n, progress.fileCount));
}

QString transferPercentText(const TransferProgress& progress) {
  if (progress.fileCount <= 0) return {};
  // The rounding is percentOf()'s: a fraction of 0.375 is shown as 38.
  return qs(i18n::t().browser.percent(percentOf(transferFraction(progress))));
}

QString transferSizesText(const TransferProgress& progress) {
  if (progress.fileCount <= 0) return {};
  return qs(i18n::t().transfers.sizesOf(transferSizeText(progress.doneBytes),
                                        transferSizeText(progress.totalBytes)));
}

QString transferTimeLeftText(const TransferProgress& progress, qint64 nowMs) {
  const auto left = transferTimeLeft(progress, nowMs);
  // No estimate yet means an empty string, not a zero time.
  if (!left) return {};
  const auto& texts = i18n::t().transfers;
  switch (left->unit) {
    case TimeLeft::Unit::seconds:
      return qs(texts.remainingSeconds(left->count));
    case TimeLeft::Unit::minutes:
      return qs(texts.remainingMinutes(left->count));
    case TimeLeft::Unit::hours:
      return qs(texts.remainingHours(left->count));
  }
  return {};
}

TransferProgressView::TransferProgressView(QObject* parent)
    : QObject(parent), clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
  tick_.setInterval(kTimeLeftRefreshMs);
  connect(&tick_, &QTimer::timeout, this, &TransferProgressView::refresh);
  // Fills the outputs for an empty session, so the getters are consistent before the first setter
  // runs.
  recompute();
}

void TransferProgressView::setClock(Clock clock) {
  // The clock must be callable: recompute() calls it each time, even without files, and an empty
  // function would throw.
  clock_ = std::move(clock);
  recompute();
}

void TransferProgressView::setProgress(const TransferProgress& progress) {
  // Replaces all figures with a single recompute(), where the separate property setters cost one
  // for each changed field.
  if (progress == progress_) return;
  progress_ = progress;
  Q_EMIT inputsChanged();
  recompute();
}

void TransferProgressView::refresh() {
  recompute();
}

// The field must belong to this object, as recompute() reads the members again. T is deduced from
// both arguments, so callers convert to the field's exact type first.
template <class T>
void TransferProgressView::change(T& field, T value) {
  if (field == value) return;
  field = std::move(value);
  // Goes out before the outputs are derived, so a directly connected handler still reads the old
  // texts here; the new ones are announced by textsChanged.
  Q_EMIT inputsChanged();
  recompute();
}

void TransferProgressView::setTotalBytes(double value) {
  change(progress_.totalBytes, static_cast<std::int64_t>(value));
}
void TransferProgressView::setDoneBytes(double value) {
  change(progress_.doneBytes, static_cast<std::int64_t>(value));
}
void TransferProgressView::setDoneBytesForEstimate(double value) {
  change(progress_.doneBytesForEstimate, static_cast<std::int64_t>(value));
}
void TransferProgressView::setFileCount(int value) {
  change(progress_.fileCount, value);
}
void TransferProgressView::setFinishedCount(int value) {
  change(progress_.finishedCount, value);
}
void TransferProgressView::setActiveCount(int value) {
  change(progress_.activeCount, value);
}
void TransferProgressView::setStartedAtMs(double value) {
  // Any negative value clears the start time, and the getter reports that as -1. Zero counts as a
  // real start time.
  change(progress_.startedAtMs,
         value < 0 ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(value)));
}
void TransferProgressView::setCurrentName(const QString& value) {
  change(progress_.currentName, value.toStdString());
}
void TransferProgressView::setUpload(bool value) {
  change(progress_.direction, value ? TransferDirection::upload : TransferDirection::receive);
}
void TransferProgressView::setLanguage(const QString& value) {
  // The tag itself is not used in the texts; its change only triggers recompute(), which fetches
  // the translations afresh.
  change(language_, value);
}

void TransferProgressView::recompute() {
  fraction_ = transferFraction(progress_);
  counterText_ = transferCounterText(progress_);
  percentText_ = transferPercentText(progress_);
  sizesText_ = transferSizesText(progress_);
  timeLeftText_ = transferTimeLeftText(progress_, clock_());
  // The estimate changes with time alone while a session runs.
  if (progress_.fileCount > 0 && progress_.startedAtMs) {
    // Starting a running QTimer restarts its interval, so figures arriving more than once a second
    // would keep putting off the tick.
    if (!tick_.isActive()) tick_.start();
  } else {
    tick_.stop();
  }
  Q_EMIT textsChanged();
}

}  // namespace qv::screens
