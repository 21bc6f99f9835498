#pragma once
// The state and rules of the trusted-device edit dialog: a custom name, the read and write
// rights and the hidden flag of one record. It stores nothing: `result` is the changed
// record, which the caller stores.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace qv::screens {

class TrustedDeviceEditor : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The record as favoriteDeviceVariant gives it; setting it starts the dialog afresh.
  Q_PROPERTY(QVariantMap record READ record WRITE setRecord NOTIFY recordChanged)
  // Whether this device can grant rights at all (it hosts files).
  Q_PROPERTY(bool canHost READ canHost WRITE setCanHost NOTIFY changed)
  Q_PROPERTY(bool allowRead READ allowRead NOTIFY changed)
  Q_PROPERTY(bool allowWrite READ allowWrite NOTIFY changed)
  Q_PROPERTY(bool hideDevice READ hideDevice WRITE setHideDevice NOTIFY changed)
  Q_PROPERTY(bool hasCustomName READ hasCustomName NOTIFY changed)
  Q_PROPERTY(QString shownName READ shownName NOTIFY changed)
  Q_PROPERTY(QString nameText READ nameText WRITE setNameText NOTIFY nameTextChanged)
  Q_PROPERTY(bool editingName READ editingName NOTIFY changed)
 public:
  explicit TrustedDeviceEditor(QObject* parent = nullptr);

  QVariantMap record() const { return record_; }
  void setRecord(const QVariantMap& record);
  bool canHost() const { return canHost_; }
  void setCanHost(bool canHost);
  bool allowRead() const { return allowRead_; }
  bool allowWrite() const { return allowWrite_; }
  bool hideDevice() const { return hideDevice_; }
  void setHideDevice(bool hide);
  bool hasCustomName() const { return hasCustomName_; }
  QString shownName() const { return shownName_; }
  QString nameText() const { return nameText_; }
  void setNameText(const QString& text);
  bool editingName() const { return editingName_; }

  // A radio option: read stays on, write follows the option.
  Q_INVOKABLE void chooseOption(bool allowWrite);
  Q_INVOKABLE void startEditing();
  // A blank field clears the custom name (and shows the announced alias again); any other
  // text becomes the custom name exactly as typed.
  Q_INVOKABLE void endEditing();
  // The record to store: the field is applied first when still editing; rights are off
  // when this device cannot host. Every other field is the record's own.
  Q_INVOKABLE QVariantMap result() const;

 Q_SIGNALS:
  void recordChanged();
  void changed();
  void nameTextChanged();

 private:
  struct Name {
    bool custom = false;
    QString shown;
  };
  Name nameFrom(const QString& text) const;
  QString alias() const;

  QVariantMap record_;
  bool canHost_ = true;
  bool allowRead_ = true;
  bool allowWrite_ = false;
  bool hideDevice_ = false;
  bool hasCustomName_ = false;
  QString shownName_;
  QString nameText_;
  bool editingName_ = false;
};

}  // namespace qv::screens
