/*
 * Lists the application's languages for a picker, one row per locale with tag, code and name. The
 * rows are made once in the constructor and keep their order and number; only names change later,
 * through refreshNames(). Two tags set from outside, the selected one and the interface one,
 * decide which row the hint describes, and changes to either are announced by the same signal.
 */
#include "shell/welcome/language_picker_model.hpp"

namespace qv::shell {
namespace {

QString fromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

LanguagePickerModel::LanguagePickerModel(QObject* parent) : QAbstractListModel(parent) {
  rows_.reserve(i18n::kAllLocales.size());
  for (const auto locale : i18n::kAllLocales) {
    Row row{locale,
            fromView(i18n::languageTag(locale)),
            fromView(i18n::languageCode(locale)).toUpper(),
            {}};
    row.name = nameOf(row);
    rows_.push_back(std::move(row));
  }
}

QString LanguagePickerModel::nameOf(const Row& row) {
  const std::string name = i18n::localeNativeName(row.locale);
  // Without a native name the tag is shown instead; refreshNames() asks again and replaces it if a
  // name has turned up.
  return name.empty() ? row.tag : QString::fromStdString(name);
}

int LanguagePickerModel::rowCount(const QModelIndex& parent) const {
  // A flat list: rows have no children, so a valid parent has a count of 0.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant LanguagePickerModel::data(const QModelIndex& index, int role) const {
  // Rejects invalid, foreign and out-of-range indexes before the row number is used as an
  // unchecked vector index.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case TagRole:
      return row.tag;
    case CodeRole:
      return row.code;
    case NameRole:
    case Qt::DisplayRole:
      return row.name;
    default:
      return {};
  }
}

QHash<int, QByteArray> LanguagePickerModel::roleNames() const {
  return {{TagRole, "tag"}, {CodeRole, "code"}, {NameRole, "name"}};
}

void LanguagePickerModel::setSelectedTag(const QString& tag) {
  if (selectedTag_ == tag) return;
  selectedTag_ = tag;
  Q_EMIT selectionChanged();
}

void LanguagePickerModel::setInterfaceTag(const QString& tag) {
  if (interfaceTag_ == tag) return;
  interfaceTag_ = tag;
  // Shares the selection's signal because the hint falls back to this tag.
  Q_EMIT selectionChanged();
}

int LanguagePickerModel::rowOf(const QString& tag) const {
  // An empty tag means nothing is chosen and matches no row.
  if (tag.isEmpty()) return -1;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].tag == tag) return static_cast<int>(i);
  }
  return -1;
}

// The selected row wins, then the row of the interface language, then row 0. With nothing selected
// and the interface tag at row 3, the result is 3; with an unknown interface tag it is 0.
int LanguagePickerModel::hintIndex() const {
  const int selected = selectedIndex();
  if (selected >= 0) return selected;
  const int shown = rowOf(interfaceTag_);
  // The base language is always there to show.
  return shown >= 0 ? shown : 0;
}

QString LanguagePickerModel::hintCode() const {
  // hintIndex() is never negative, but it gives 0 even for an empty list, so this relies on there
  // being at least one locale.
  return rows_[static_cast<std::size_t>(hintIndex())].code;
}

QString LanguagePickerModel::hintName() const {
  return rows_[static_cast<std::size_t>(hintIndex())].name;
}

QString LanguagePickerModel::tagAt(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  return rows_[static_cast<std::size_t>(row)].tag;
}

void LanguagePickerModel::refreshNames() {
  bool hintChanged = false;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    QString name = nameOf(rows_[i]);
    // Unchanged names are skipped, so views redraw only the rows that differ.
    if (name == rows_[i].name) continue;
    rows_[i].name = std::move(name);
    const QModelIndex at = index(static_cast<int>(i));
    Q_EMIT dataChanged(at, at, {NameRole, Qt::DisplayRole});
    // hintIndex() goes by tags, not names, so renaming rows during the loop does not move it.
    if (static_cast<int>(i) == hintIndex()) hintChanged = true;
  }
  // Sent once, after the names are updated, so that readers of hintName() fetch the new one.
  if (hintChanged) Q_EMIT selectionChanged();
}

}  // namespace qv::shell
