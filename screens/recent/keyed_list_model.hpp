#pragma once
// A list model whose rows carry a key: a new list is applied as removals, moves, insertions
// and changes of the rows concerned, never as a reset. Neighbouring rows that go or come
// together are removed or inserted as one run, so a filter that keeps one row in ten costs
// the view a few hundred signals, not one per row. The roles are the row's described members,
// named as they are, in their order from Qt::UserRole + 1.

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <vector>

namespace qv::screens {

template <class Item>
class KeyedListModel : public QAbstractListModel {
  using Members = boost::describe::describe_members<Item, boost::describe::mod_public>;

 public:
  explicit KeyedListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
  }
  int count() const { return rowCount(); }
  const std::vector<Item>& items() const { return items_; }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    QVariant value;
    int next = Qt::UserRole + 1;
    boost::mp11::mp_for_each<Members>([&](auto member) {
      if (next++ == role) value = QVariant::fromValue(at(index.row()).*member.pointer);
    });
    return value;
  }
  QHash<int, QByteArray> roleNames() const override {
    QHash<int, QByteArray> names;
    int next = Qt::UserRole + 1;
    boost::mp11::mp_for_each<Members>([&](auto member) { names.insert(next++, member.name); });
    return names;
  }

  // Item has a QString `key` and an equality.
  void setItems(std::vector<Item> next) {
    QSet<QString> wantedKeys;
    wantedKeys.reserve(static_cast<qsizetype>(next.size()));
    for (const auto& item : next) wantedKeys.insert(item.key);
    for (int last = rowCount() - 1; last >= 0;) {
      if (wantedKeys.contains(at(last).key)) {
        --last;
        continue;
      }
      int first = last;
      while (first > 0 && !wantedKeys.contains(at(first - 1).key)) --first;
      beginRemoveRows({}, first, last);
      items_.erase(items_.begin() + first, items_.begin() + last + 1);
      endRemoveRows();
      last = first - 1;
    }
    QSet<QString> present;
    present.reserve(static_cast<qsizetype>(items_.size()));
    for (const auto& item : items_) present.insert(item.key);
    for (int row = 0; row < static_cast<int>(next.size()); ++row) {
      const Item& wanted = next[static_cast<std::size_t>(row)];
      if (!present.contains(wanted.key)) {
        int end = row + 1;
        while (end < static_cast<int>(next.size()) &&
               !present.contains(next[static_cast<std::size_t>(end)].key)) {
          ++end;
        }
        beginInsertRows({}, row, end - 1);
        items_.insert(items_.begin() + row, next.begin() + row, next.begin() + end);
        endInsertRows();
        row = end - 1;
        continue;
      }
      if (at(row).key != wanted.key) {
        const auto found = std::find_if(items_.begin() + row, items_.end(),
                                        [&](const Item& item) { return item.key == wanted.key; });
        const int from = static_cast<int>(found - items_.begin());
        beginMoveRows({}, from, from, {}, row);
        Item moved = std::move(items_[static_cast<std::size_t>(from)]);
        items_.erase(items_.begin() + from);
        items_.insert(items_.begin() + row, std::move(moved));
        endMoveRows();
      }
      if (!(at(row) == wanted)) {
        items_[static_cast<std::size_t>(row)] = wanted;
        Q_EMIT dataChanged(index(row), index(row));
      }
    }
  }

 protected:
  const Item& at(int row) const { return items_[static_cast<std::size_t>(row)]; }

 private:
  std::vector<Item> items_;
};

}  // namespace qv::screens
