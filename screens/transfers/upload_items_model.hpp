#pragma once
// The rows and tiles of the uploads panel, one per item in the order added, updated by key
// from each snapshot: a progress step changes only its own row's progress roles.

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QString>
#include <vector>

#include "screens/transfers/upload_panel_rules.hpp"

namespace qv::screens {

class UploadItemsModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the uploads panel")
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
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

  explicit UploadItemsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void apply(const UploadPanelSnapshot& snapshot);
  const UploadRowSnapshot* row(int index) const;
  int indexOf(const QString& key) const;

 Q_SIGNALS:
  void countChanged();

 private:
  struct Row {
    UploadRowSnapshot item;
    bool retry = false;
    bool menu = false;
  };
  std::vector<Row> rows_;
};

// The translated label of a status.
QString uploadStatusText(UploadItemStatus status);

}  // namespace qv::screens
