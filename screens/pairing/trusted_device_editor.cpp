/*
 * Turns a device record into editable state and back again. Setting a record loads the state, the
 * page's choices change it, and the result is built as a new map without altering the editor. A
 * name is custom exactly when the record has the editedAlias key; otherwise the device's own alias
 * is shown. The typed text is kept apart from the shown name until editing ends.
 */
#include "screens/pairing/trusted_device_editor.hpp"

namespace qv::screens {
namespace {
const QString kEditedAlias = QStringLiteral("editedAlias");
}  // namespace

TrustedDeviceEditor::TrustedDeviceEditor(QObject* parent) : QObject(parent) {}

void TrustedDeviceEditor::setRecord(const QVariantMap& record) {
  record_ = record;
  // A record without this key counts as readable, while a missing write right counts as off.
  allowRead_ = record.value(QStringLiteral("allowRead"), true).toBool();
  allowWrite_ = record.value(QStringLiteral("allowWrite")).toBool();
  hideDevice_ = record.value(QStringLiteral("hideDevice")).toBool();
  hasCustomName_ = record.contains(kEditedAlias);
  shownName_ = hasCustomName_ ? record.value(kEditedAlias).toString() : alias();
  nameText_ = shownName_;
  editingName_ = false;
  Q_EMIT recordChanged();
  Q_EMIT nameTextChanged();
  Q_EMIT changed();
}

void TrustedDeviceEditor::setCanHost(bool canHost) {
  if (canHost == canHost_) return;
  canHost_ = canHost;
  Q_EMIT changed();
}

void TrustedDeviceEditor::setHideDevice(bool hide) {
  if (hide == hideDevice_) return;
  hideDevice_ = hide;
  Q_EMIT changed();
}

void TrustedDeviceEditor::setNameText(const QString& text) {
  if (text == nameText_) return;
  nameText_ = text;
  Q_EMIT nameTextChanged();
}

void TrustedDeviceEditor::chooseOption(bool allowWrite) {
  if (!canHost_) return;
  // Both options include reading, so choosing either turns it on even if the record had it off.
  allowRead_ = true;
  allowWrite_ = allowWrite;
  Q_EMIT changed();
}

void TrustedDeviceEditor::startEditing() {
  if (editingName_) return;
  editingName_ = true;
  Q_EMIT changed();
}

QString TrustedDeviceEditor::alias() const {
  return record_.value(QStringLiteral("alias")).toString();
}

TrustedDeviceEditor::Name TrustedDeviceEditor::nameFrom(const QString& text) const {
  // Trimming only tests for blankness; "  Desk " is returned with its spaces.
  if (text.trimmed().isEmpty()) return {false, alias()};
  return {true, text};
}

void TrustedDeviceEditor::endEditing() {
  const Name name = nameFrom(nameText_);
  hasCustomName_ = name.custom;
  shownName_ = name.shown;
  editingName_ = false;
  if (!name.custom) setNameText(name.shown);
  Q_EMIT changed();
}

QVariantMap TrustedDeviceEditor::result() const {
  const Name name = editingName_ ? nameFrom(nameText_) : Name{hasCustomName_, shownName_};
  QVariantMap out = record_;
  // The loaded record may still carry an old custom name; without this, a cleared name would come
  // back.
  out.remove(kEditedAlias);
  if (name.custom) out.insert(kEditedAlias, name.shown);
  out.insert(QStringLiteral("name"), name.shown);
  // Without hosting both rights go out as false, whatever was loaded.
  out.insert(QStringLiteral("allowRead"), canHost_ && allowRead_);
  out.insert(QStringLiteral("allowWrite"), canHost_ && allowWrite_);
  out.insert(QStringLiteral("hideDevice"), hideDevice_);
  return out;
}

}  // namespace qv::screens
