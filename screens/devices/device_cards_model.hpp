#pragma once
// A list of device cards for QML, keyed by fingerprint: a new list is applied as row
// removals, moves, insertions and changes, never as a reset.

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QStringList>
#include <vector>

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

class DeviceCardsModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the view models of the device screens")
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  enum Role {
    KeyRole = Qt::UserRole + 1,
    TitleRole,
    UnpairedRole,
    SubtitlesRole,
    TypeRole,
    BusyRole
  };

  explicit DeviceCardsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return rowCount(); }
  const std::vector<DeviceCardItem>& items() const { return items_; }
  void setItems(std::vector<DeviceCardItem> items);

 Q_SIGNALS:
  void countChanged();

 private:
  std::vector<DeviceCardItem> items_;
};

}  // namespace qv::screens
