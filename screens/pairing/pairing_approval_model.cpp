/*
 * Holds a pairing candidate until the page answers it: an edit replaces the whole record and marks
 * it edited, and accept and decline meet in one function that sends the result and shuts out later
 * edits and answers.
 */
#include "screens/pairing/pairing_approval_model.hpp"

namespace qv::screens {

PairingApprovalModel::PairingApprovalModel(QObject* parent) : QObject(parent) {}

void PairingApprovalModel::setCandidate(const QVariantMap& candidate) {
  candidate_ = candidate;
  Q_EMIT candidateChanged();
}

bool PairingApprovalModel::isCompact(double availableHeight) {
  // A height of 605 leaves 549, which is compact; 606 leaves exactly 550, which is not.
  return availableHeight - kApprovalBarHeight < kApprovalCompactBelow;
}

void PairingApprovalModel::applyEdit(const QVariantMap& record) {
  if (answered_ || record.isEmpty()) return;
  candidate_ = record;
  edited_ = true;
  Q_EMIT candidateChanged();
}

void PairingApprovalModel::accept() {
  answer(true);
}

void PairingApprovalModel::decline() {
  answer(false);
}

void PairingApprovalModel::answer(bool accept) {
  if (answered_) return;
  // Set before the signals go out, so a slot that calls accept or decline again finds the page
  // answered.
  answered_ = true;
  Q_EMIT answeredChanged();
  Q_EMIT finished(QVariantMap{{QStringLiteral("accept"), accept},
                              {QStringLiteral("device"), candidate_},
                              {QStringLiteral("edited"), edited_}});
}

}  // namespace qv::screens
