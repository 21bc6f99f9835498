#pragma once
// The rows and tiles of the uploads panel, one per item in the order added, updated by key
// from each snapshot: a progress step changes only its own row's progress roles.

#include <QtQml/qqmlregistration.h>

#include <QString>
#include <string>
#include <vector>

#include "screens/common/keyed_list_model.hpp"
#include "screens/transfers/upload_panel_rules.hpp"

namespace qv::screens {

// One row of the uploads panel: the item and what its row offers.
struct UploadItemRow {
  UploadRowSnapshot item;
  bool retry = false;
  bool menu = false;
  bool operator==(const UploadItemRow&) const = default;
};
inline const std::string& uploadItemRowKey(const UploadItemRow& row) {
  return row.item.id;
}

class UploadItemsModel : public KeyedListModel<UploadItemRow, &uploadItemRowKey> {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the uploads panel")
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  enum Role {
    KeyRole = Qt::UserRole + 1,
    NameRole,
    ExtensionRole,
    StatusRole,  // UploadItemStatus as its number
    StatusTextRole,
    SubtitleRole,
    HasErrorRole,
    ActiveRole,
    FractionRole,
    PercentTextRole,
    BytesTextRole,  // "1.50 MB of 12.3 MB", the same in every language
    RetryRole,
    MenuRole,
  };
  Q_ENUM(Role)

  explicit UploadItemsModel(QObject* parent = nullptr) : KeyedListModel(parent) {}

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void apply(const UploadPanelSnapshot& snapshot);
  const UploadRowSnapshot* row(int index) const;
  int indexOf(const QString& key) const;

 Q_SIGNALS:
  void countChanged();

 protected:
  // A progress step touches only the progress roles.
  QList<int> changedRoles(const UploadItemRow& before, const UploadItemRow& after) const override;
  void onCountChanged() override { Q_EMIT countChanged(); }
};

// The translated label of a status.
QString uploadStatusText(UploadItemStatus status);

}  // namespace qv::screens
