#pragma once
// The breadcrumb of a browser page: one row per level of its location stack, the current
// level last. A move in the stack arrives as rows cut from the end, rows appended and the
// kept rows' changed roles, so the view keeps every crumb it has already made.

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace qv::screens {

struct BreadcrumbLevel {
  // Where the level is; a level is the same crumb while these stay.
  std::optional<std::string> rootId;
  std::string relativePath;
  QString title;
};

class BreadcrumbModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the breadcrumb of a browser page")
 public:
  enum Role { TitleRole = Qt::UserRole + 1, CurrentRole };

  explicit BreadcrumbModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(levels_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void setLevels(std::vector<BreadcrumbLevel> levels);

 private:
  std::vector<BreadcrumbLevel> levels_;
};

}  // namespace qv::screens
