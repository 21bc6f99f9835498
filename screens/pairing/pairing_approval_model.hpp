#pragma once
// The approval page of an incoming pairing request: the candidate record (replaced by the
// result of an edit), the compact layout rule and the one answer the page gives. Accept
// carries the candidate as the user left it; every other way of leaving declines; only the
// first answer counts.

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QObject>
#include <QVariant>
#include <QVariantMap>

namespace qv::screens {

// The page is compact when the height left after the 56 px bar is below this.
inline constexpr double kApprovalCompactBelow = 550;
inline constexpr double kApprovalBarHeight = 56;

class PairingApprovalModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // A QVariant for QML: qmllint 6.4 reads a QVariantMap's keys as unknown properties.
  Q_PROPERTY(QVariant candidate READ candidateValue WRITE setCandidateValue NOTIFY candidateChanged)
  Q_PROPERTY(bool edited READ edited NOTIFY candidateChanged)
  Q_PROPERTY(bool answered READ answered NOTIFY answeredChanged)
  // Material green 500 and red 500, with white labels.
  Q_PROPERTY(QColor acceptColor READ acceptColor CONSTANT)
  Q_PROPERTY(QColor declineColor READ declineColor CONSTANT)
 public:
  explicit PairingApprovalModel(QObject* parent = nullptr);

  QVariantMap candidate() const { return candidate_; }
  QVariant candidateValue() const { return candidate_; }
  void setCandidateValue(const QVariant& candidate) { setCandidate(candidate.toMap()); }
  void setCandidate(const QVariantMap& candidate);
  bool edited() const { return edited_; }
  bool answered() const { return answered_; }
  static QColor acceptColor() { return QColor::fromRgb(76, 175, 80); }
  static QColor declineColor() { return QColor::fromRgb(244, 67, 54); }

  Q_INVOKABLE static bool isCompact(double availableHeight);
  // The edit dialog's record becomes the candidate.
  Q_INVOKABLE void applyEdit(const QVariantMap& record);
  Q_INVOKABLE void accept();
  Q_INVOKABLE void decline();

 Q_SIGNALS:
  void candidateChanged();
  void answeredChanged();
  // {"accept": bool, "device": the candidate, "edited": bool}; emitted once.
  void finished(const QVariant& result);

 private:
  void answer(bool accept);

  QVariantMap candidate_;
  bool edited_ = false;
  bool answered_ = false;
};

}  // namespace qv::screens
