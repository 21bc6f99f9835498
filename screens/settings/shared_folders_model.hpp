#pragma once
// The shared-folders card: the folders this computer shares, in stored order, and what the
// card does with them (add through the folder dialog, open in the file manager, remove, point
// a missing one at another folder). The settings page and the welcome's onboarding page use
// it; only the settings page opens folders on a tap.

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <vector>

#include "screens/settings/settings_core.hpp"

namespace qv::screens {

struct SharedFolderItem {
  QString id;
  QString displayName;
  QString localPath;
  bool operator==(const SharedFolderItem&) const = default;
};

class SharedFoldersModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
  Q_PROPERTY(bool openOnTap READ openOnTap WRITE setOpenOnTap NOTIFY openOnTapChanged)
 public:
  enum Role { IdRole = Qt::UserRole + 1, DisplayNameRole, LocalPathRole };

  // With no core given, the one of the program (SettingsCore::current()).
  explicit SharedFoldersModel(QObject* parent = nullptr);
  SharedFoldersModel(SettingsCore* core, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  bool openOnTap() const { return openOnTap_; }
  void setOpenOnTap(bool value);

  // Asks for a folder and shares it; a folder already shared changes nothing.
  Q_INVOKABLE void add();
  Q_INVOKABLE void remove(const QString& id);
  // A tap on a row: opens the folder when the card opens on tap; a folder that cannot be
  // opened asks what to do (openFailed).
  Q_INVOKABLE void open(const QString& id);
  // The answer to openFailed: points the row at a folder chosen now (keeping its id).
  Q_INVOKABLE void reselect(const QString& id);

 Q_SIGNALS:
  void countChanged();
  void openOnTapChanged();
  void openFailed(const QString& id, const QString& displayName);
  void errorSnackRequested(const QString& text);

 private:
  void rebuild();
  void setItems(std::vector<SharedFolderItem> next);

  QPointer<SettingsCore> core_;
  std::vector<SharedFolderItem> items_;
  bool openOnTap_ = true;
};

}  // namespace qv::screens
