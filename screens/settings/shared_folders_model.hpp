#pragma once
// The shared-folders card: the folders this computer shares, in stored order, and what the
// card does with them (add through the folder dialog, open in the file manager, remove, point
// a missing one at another folder). The settings page and the welcome's onboarding page use
// it; only the settings page opens folders on a tap.

#include <QtQml/qqmlregistration.h>

#include <QPointer>
#include <QString>
#include <boost/describe/class.hpp>
#include <vector>

#include "screens/common/keyed_list_model.hpp"
#include "screens/settings/settings_core.hpp"

namespace qv::screens {

// A folder's row; its members are the model's roles, by these names.
struct SharedFolderItem {
  QString key;  // the shared root's id
  QString displayName;
  QString localPath;
  bool operator==(const SharedFolderItem&) const = default;
};
BOOST_DESCRIBE_STRUCT(SharedFolderItem, (), (key, displayName, localPath))

class SharedFoldersModel : public KeyedListModel<SharedFolderItem> {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(bool openOnTap READ openOnTap WRITE setOpenOnTap NOTIFY openOnTapChanged)
  // The core it reaches; whoever makes the model hands it in.
  Q_PROPERTY(qv::screens::SettingsCore* core READ core WRITE setCore NOTIFY coreChanged REQUIRED)
 public:
  // The roles, in the order of the row's members.
  enum Role { KeyRole = Qt::UserRole + 1, DisplayNameRole, LocalPathRole };

  // For QML, which sets the core. It takes no parent, so that a core passed alone cannot be
  // taken for one.
  SharedFoldersModel();
  explicit SharedFoldersModel(SettingsCore* core, QObject* parent = nullptr);

  SettingsCore* core() const { return core_; }
  void setCore(SettingsCore* core);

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
  void coreChanged();
  void openOnTapChanged();
  void openFailed(const QString& id, const QString& displayName);
  void errorSnackRequested(const QString& text);

 private:
  void rebuild();

  QPointer<SettingsCore> core_;
  bool openOnTap_ = true;
};

}  // namespace qv::screens
