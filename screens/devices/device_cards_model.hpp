#pragma once
// A list of device cards for QML, keyed by fingerprint: a new list is applied as row
// removals, moves, insertions and changes, never as a reset.

#include <QtQml/qqmlregistration.h>

#include <QStringList>
#include <boost/describe/class.hpp>
#include <vector>

#include "screens/common/keyed_list_model.hpp"

namespace qv::screens {

struct DeviceCardItem {
  QString key;  // the fingerprint
  QString title;
  bool unpaired = false;
  QStringList subtitles;
  int deviceType = 0;
  bool busy = false;
  bool operator==(const DeviceCardItem&) const = default;
};
BOOST_DESCRIBE_STRUCT(DeviceCardItem, (), (key, title, unpaired, subtitles, deviceType, busy))

class DeviceCardsModel : public KeyedListModel<DeviceCardItem> {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the view models of the device screens")
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  // The described members' roles, in their order.
  enum Role {
    KeyRole = Qt::UserRole + 1,
    TitleRole,
    UnpairedRole,
    SubtitlesRole,
    TypeRole,
    BusyRole
  };

  explicit DeviceCardsModel(QObject* parent = nullptr) : KeyedListModel(parent) {}

  // The title is also the display role.
  QVariant data(const QModelIndex& index, int role) const override {
    return KeyedListModel::data(index, role == Qt::DisplayRole ? TitleRole : role);
  }

 Q_SIGNALS:
  void countChanged();

 protected:
  void onCountChanged() override { Q_EMIT countChanged(); }
};

}  // namespace qv::screens
