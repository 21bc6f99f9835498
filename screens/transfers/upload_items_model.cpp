/*
 * Presents the upload items to QML as list roles. Each snapshot passes through apply(), which
 * builds the complete new row list and gives it to the keyed base model; changedRoles() then tells
 * that base which roles differ for a row that stayed. data() derives the texts and fractions on
 * request from the stored row, so nothing formatted is kept.
 */
#include "screens/transfers/upload_items_model.hpp"

#include "translations/texts.hpp"

namespace qv::screens {
namespace {

QString qs(std::string_view text) {
  // The length is passed along because a string_view need not end in a null character.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

double fractionOf(const UploadRowSnapshot& row) {
  // The status matters only for an empty file, which has no bytes to measure: it jumps from 0 to 1
  // once uploaded.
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

QVariant UploadItemsModel::data(const QModelIndex& index, int role) const {
  // An invalid index or a row outside the list yields an empty QVariant, so at() is reached only
  // with a row in range.
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const auto& row = at(index.row());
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
      // Size and status are always present; an error adds a third part after another bullet.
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
      // Rounded from the same fraction as FractionRole, so bar and text agree: 1 of 8 bytes sent
      // gives 0.125 and "13%".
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
  // QML delegates bind to these names, so renaming one here breaks its bindings there.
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

// The result points into the model's own rows: use it at once and don't keep it past the next
// apply(). An index out of range gives null.
const UploadRowSnapshot* UploadItemsModel::row(int index) const {
  if (index < 0 || index >= rowCount()) return nullptr;
  return &at(index).item;
}

// A linear search by item id that returns the first match, or -1 when the key is unknown.
int UploadItemsModel::indexOf(const QString& key) const {
  const auto id = key.toStdString();
  for (int i = 0; i < count(); ++i) {
    if (at(i).item.id == id) return i;
  }
  return -1;
}

void UploadItemsModel::apply(const UploadPanelSnapshot& snapshot) {
  std::vector<UploadItemRow> rows;
  rows.reserve(snapshot.rows.size());
  for (const auto& next : snapshot.rows) {
    // Whether a row offers a retry depends on the whole snapshot, while its menu depends on the
    // item alone. Both are stored, so changedRoles() can compare them.
    rows.push_back({next, rowRetry(next, snapshot), rowMenu(next)});
  }
  setItems(std::move(rows));
}

QList<int> UploadItemsModel::changedRoles(const UploadItemRow& before,
                                          const UploadItemRow& after) const {
  const auto& old = before.item;
  const auto& next = after.item;
  const bool onlyProgress = old.status == next.status && old.error == next.error &&
                            old.name == next.name && old.hasResult == next.hasResult &&
                            before.retry == after.retry && before.menu == after.menu;
  // An empty list names no particular roles, which Qt's dataChanged takes as all of them. If only
  // bytesSent moves from 10 to 20, the three progress roles are enough and the other texts stay
  // untouched.
  if (!onlyProgress) return {};
  return {FractionRole, PercentTextRole, BytesTextRole};
}

}  // namespace qv::screens
