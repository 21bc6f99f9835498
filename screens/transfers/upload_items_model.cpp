#include "screens/transfers/upload_items_model.hpp"

#include <unordered_map>
#include <unordered_set>

#include "translations/texts.hpp"

namespace qv::screens {
namespace {

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

double fractionOf(const UploadRowSnapshot& row) {
  return uploadItemFraction(row.size, row.bytesSent, row.status == UploadItemStatus::uploaded);
}

}  // namespace

QString uploadStatusText(UploadItemStatus status) {
  const auto& texts = i18n::t().transfers;
  switch (status) {
    case UploadItemStatus::preparing:
      return qs(texts.preparing());
    case UploadItemStatus::queued:
      return qs(texts.queued());
    case UploadItemStatus::uploading:
      return qs(texts.uploading());
    case UploadItemStatus::saving:
      return qs(texts.saving());
    case UploadItemStatus::uploaded:
      return qs(texts.uploaded());
    case UploadItemStatus::failed:
      return qs(texts.failed());
    case UploadItemStatus::canceled:
      return qs(texts.canceled());
  }
  return {};
}

int UploadItemsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant UploadItemsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const auto& row = rows_[static_cast<std::size_t>(index.row())];
  const auto& item = row.item;
  switch (role) {
    case KeyRole:
      return QString::fromStdString(item.id);
    case NameRole:
      return QString::fromStdString(item.name);
    case ExtensionRole:
      return QString::fromStdString(item.extension);
    case StatusRole:
      return static_cast<int>(item.status);
    case StatusTextRole:
      return uploadStatusText(item.status);
    case SubtitleRole: {
      QStringList parts{QString::fromStdString(transferSizeText(item.size)),
                        uploadStatusText(item.status)};
      if (item.error) parts << QString::fromStdString(*item.error);
      return parts.join(QStringLiteral(" \u2022 "));
    }
    case HasErrorRole:
      return item.error.has_value();
    case ActiveRole:
      return isActiveUpload(item.status);
    case FractionRole:
      return fractionOf(item);
    case PercentTextRole:
      return QString::number(percentOf(fractionOf(item))) + QLatin1Char('%');
    case BytesTextRole:
      return QString::fromStdString(transferSizeText(item.bytesSent) + " of " +
                                    transferSizeText(item.size));
    case RetryRole:
      return row.retry;
    case MenuRole:
      return row.menu;
  }
  return {};
}

QHash<int, QByteArray> UploadItemsModel::roleNames() const {
  return {{KeyRole, "key"},
          {NameRole, "name"},
          {ExtensionRole, "extension"},
          {StatusRole, "status"},
          {StatusTextRole, "statusText"},
          {SubtitleRole, "subtitle"},
          {HasErrorRole, "hasError"},
          {ActiveRole, "active"},
          {FractionRole, "fraction"},
          {PercentTextRole, "percentText"},
          {BytesTextRole, "bytesText"},
          {RetryRole, "retry"},
          {MenuRole, "menu"}};
}

const UploadRowSnapshot* UploadItemsModel::row(int index) const {
  if (index < 0 || index >= rowCount()) return nullptr;
  return &rows_[static_cast<std::size_t>(index)].item;
}

int UploadItemsModel::indexOf(const QString& key) const {
  const auto id = key.toStdString();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].item.id == id) return static_cast<int>(i);
  }
  return -1;
}

void UploadItemsModel::apply(const UploadPanelSnapshot& snapshot) {
  const int before = rowCount();
  // Items only grow at the end; a delete removes one anywhere.
  std::unordered_set<std::string> keep;
  for (const auto& row : snapshot.rows) keep.insert(row.id);
  for (int i = rowCount() - 1; i >= 0; --i) {
    if (keep.contains(rows_[static_cast<std::size_t>(i)].item.id)) continue;
    beginRemoveRows({}, i, i);
    rows_.erase(rows_.begin() + i);
    endRemoveRows();
  }
  static const QList<int> kProgressRoles{FractionRole, PercentTextRole, BytesTextRole};
  std::size_t at = 0;
  for (const auto& next : snapshot.rows) {
    Row wanted{next, rowRetry(next, snapshot), rowMenu(next)};
    if (at < rows_.size() && rows_[at].item.id == next.id) {
      auto& current = rows_[at];
      const auto& old = current.item;
      const bool onlyProgress = old.status == next.status && old.error == next.error &&
                                old.name == next.name && old.hasResult == next.hasResult &&
                                current.retry == wanted.retry && current.menu == wanted.menu;
      if (!(old == next) || current.retry != wanted.retry || current.menu != wanted.menu) {
        current = std::move(wanted);
        const auto index = this->index(static_cast<int>(at));
        if (onlyProgress) {
          Q_EMIT dataChanged(index, index, kProgressRoles);
        } else {
          Q_EMIT dataChanged(index, index);
        }
      }
      ++at;
      continue;
    }
    const int row = static_cast<int>(at);
    beginInsertRows({}, row, row);
    rows_.insert(rows_.begin() + row, std::move(wanted));
    endInsertRows();
    ++at;
  }
  if (rowCount() != before) Q_EMIT countChanged();
}

}  // namespace qv::screens
