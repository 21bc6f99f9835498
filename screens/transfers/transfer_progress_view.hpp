#pragma once
// The texts and the fraction of one transfer progress card. Its user sets the session's
// figures on every change; the estimate is refreshed each second on an injectable clock.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

#include "screens/transfers/transfer_rules.hpp"

namespace qv::screens {

inline constexpr int kTimeLeftRefreshMs = 1000;

class TransferProgressView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double totalBytes READ totalBytes WRITE setTotalBytes NOTIFY inputsChanged)
  Q_PROPERTY(double doneBytes READ doneBytes WRITE setDoneBytes NOTIFY inputsChanged)
  Q_PROPERTY(double doneBytesForEstimate READ doneBytesForEstimate WRITE setDoneBytesForEstimate
                 NOTIFY inputsChanged)
  Q_PROPERTY(int fileCount READ fileCount WRITE setFileCount NOTIFY inputsChanged)
  Q_PROPERTY(int finishedCount READ finishedCount WRITE setFinishedCount NOTIFY inputsChanged)
  Q_PROPERTY(int activeCount READ activeCount WRITE setActiveCount NOTIFY inputsChanged)
  // Wall-clock milliseconds of the session's first file; negative when not started.
  Q_PROPERTY(double startedAtMs READ startedAtMs WRITE setStartedAtMs NOTIFY inputsChanged)
  Q_PROPERTY(QString currentName READ currentName WRITE setCurrentName NOTIFY inputsChanged)
  // true for an upload, false for receiving.
  Q_PROPERTY(bool upload READ upload WRITE setUpload NOTIFY inputsChanged)
  // The shown language's tag: a change writes the texts again.
  Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY inputsChanged)
  Q_PROPERTY(double fraction READ fraction NOTIFY textsChanged)
  Q_PROPERTY(QString counterText READ counterText NOTIFY textsChanged)
  Q_PROPERTY(QString percentText READ percentText NOTIFY textsChanged)
  Q_PROPERTY(QString sizesText READ sizesText NOTIFY textsChanged)
  Q_PROPERTY(QString timeLeftText READ timeLeftText NOTIFY textsChanged)
 public:
  using Clock = std::function<qint64()>;
  explicit TransferProgressView(QObject* parent = nullptr);

  // Tests pass a fake wall clock.
  void setClock(Clock clock);
  void setProgress(const TransferProgress& progress);
  const TransferProgress& progress() const { return progress_; }
  // Reads the clock again and updates the estimate.
  Q_INVOKABLE void refresh();

  // Byte counts and times are doubles for QML (exact up to 2^53).
  double totalBytes() const { return static_cast<double>(progress_.totalBytes); }
  double doneBytes() const { return static_cast<double>(progress_.doneBytes); }
  double doneBytesForEstimate() const {
    return static_cast<double>(progress_.doneBytesForEstimate);
  }
  int fileCount() const { return progress_.fileCount; }
  int finishedCount() const { return progress_.finishedCount; }
  int activeCount() const { return progress_.activeCount; }
  double startedAtMs() const { return static_cast<double>(progress_.startedAtMs.value_or(-1)); }
  QString currentName() const { return QString::fromStdString(progress_.currentName); }
  bool upload() const { return progress_.direction == TransferDirection::upload; }
  QString language() const { return language_; }
  void setTotalBytes(double value);
  void setDoneBytes(double value);
  void setDoneBytesForEstimate(double value);
  void setFileCount(int value);
  void setFinishedCount(int value);
  void setActiveCount(int value);
  void setStartedAtMs(double value);
  void setCurrentName(const QString& value);
  void setUpload(bool value);
  void setLanguage(const QString& value);

  double fraction() const { return fraction_; }
  QString counterText() const { return counterText_; }
  QString percentText() const { return percentText_; }
  QString sizesText() const { return sizesText_; }
  QString timeLeftText() const { return timeLeftText_; }

 Q_SIGNALS:
  void inputsChanged();
  void textsChanged();

 private:
  template <class T>
  void change(T& field, T value);
  void recompute();

  TransferProgress progress_;
  QString language_;
  Clock clock_;
  QTimer tick_;
  double fraction_ = 0;
  QString counterText_;
  QString percentText_;
  QString sizesText_;
  QString timeLeftText_;
};

// The texts of a progress at a moment, without Qt objects (also for the tests' tables).
QString transferCounterText(const TransferProgress& progress);
QString transferPercentText(const TransferProgress& progress);
QString transferSizesText(const TransferProgress& progress);
QString transferTimeLeftText(const TransferProgress& progress, qint64 nowMs);

}  // namespace qv::screens
