#pragma once
// A list model whose rows carry a key: a new list is applied as removals, moves, insertions
// and changes of the rows concerned, never as a reset. Neighbouring rows that go or come
// together are removed or inserted as one run, so a filter that keeps one row in ten costs
// the view a few hundred signals, not one per row; rows that keep their order stay put and
// only the others move (one dragged row is one move). For a described row the roles are its
// members, named as they are, in their order from Qt::UserRole + 1; other rows give their
// own data and role names.

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <functional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qv::screens {

namespace detail {
// Marks the places in `sequence` of one of its longest strictly increasing subsequences.
inline std::vector<bool> longestIncreasingRun(const std::vector<int>& sequence) {
  // tails[k]: the place of the smallest last value of an increasing run of length k + 1.
  std::vector<std::size_t> tails;
  std::vector<std::size_t> before(sequence.size(), sequence.size());
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    const auto slot =
        std::lower_bound(tails.begin(), tails.end(), sequence[i],
                         [&](std::size_t at, int value) { return sequence[at] < value; });
    if (slot != tails.begin()) before[i] = *(slot - 1);
    if (slot == tails.end()) {
      tails.push_back(i);
    } else {
      *slot = i;
    }
  }
  std::vector<bool> marked(sequence.size(), false);
  for (std::size_t at = tails.empty() ? sequence.size() : tails.back(); at < sequence.size();
       at = before[at]) {
    marked[at] = true;
  }
  return marked;
}
}  // namespace detail

// `KeyOf` gives a row's key (a member or a function of the row); rows compare with ==.
template <class Item, auto KeyOf = &Item::key>
class KeyedListModel : public QAbstractListModel {
  using Key = std::remove_cvref_t<std::invoke_result_t<decltype(KeyOf), const Item&>>;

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
    if constexpr (boost::describe::has_describe_members<Item>::value) {
      using Members = boost::describe::describe_members<Item, boost::describe::mod_public>;
      int next = Qt::UserRole + 1;
      boost::mp11::mp_for_each<Members>([&](auto member) {
        if (next++ == role) value = QVariant::fromValue(at(index.row()).*member.pointer);
      });
    }
    return value;
  }
  QHash<int, QByteArray> roleNames() const override {
    QHash<int, QByteArray> names;
    if constexpr (boost::describe::has_describe_members<Item>::value) {
      using Members = boost::describe::describe_members<Item, boost::describe::mod_public>;
      int next = Qt::UserRole + 1;
      boost::mp11::mp_for_each<Members>([&](auto member) { names.insert(next++, member.name); });
    }
    return names;
  }

  void setItems(std::vector<Item> next) {
    const int before = rowCount();
    removeUnwanted(next);
    moveKept(next);
    std::unordered_set<Key> present;
    present.reserve(items_.size());
    for (const auto& item : items_) present.insert(keyOf(item));
    for (int row = 0; row < static_cast<int>(next.size()); ++row) {
      Item& wanted = next[static_cast<std::size_t>(row)];
      if (!present.contains(keyOf(wanted))) {
        int end = row + 1;
        while (end < static_cast<int>(next.size()) &&
               !present.contains(keyOf(next[static_cast<std::size_t>(end)]))) {
          ++end;
        }
        beginInsertRows({}, row, end - 1);
        items_.insert(items_.begin() + row, std::make_move_iterator(next.begin() + row),
                      std::make_move_iterator(next.begin() + end));
        endInsertRows();
        row = end - 1;
        continue;
      }
      Item& current = items_[static_cast<std::size_t>(row)];
      if (!(current == wanted)) {
        const QList<int> roles = changedRoles(current, wanted);
        current = std::move(wanted);
        Q_EMIT dataChanged(index(row), index(row), roles);
      }
    }
    if (rowCount() != before) onCountChanged();
  }

 protected:
  const Item& at(int row) const { return items_[static_cast<std::size_t>(row)]; }
  // The roles that a row's change from `before` to `after` touches; none names them all.
  virtual QList<int> changedRoles(const Item& before, const Item& after) const {
    (void)before;
    (void)after;
    return {};
  }
  // After a new list changed the number of rows.
  virtual void onCountChanged() {}

 private:
  static const Key& keyOf(const Item& item) { return std::invoke(KeyOf, item); }

  int rowOf(const Key& key) const {
    const auto found = std::find_if(items_.begin(), items_.end(),
                                    [&](const Item& item) { return keyOf(item) == key; });
    return static_cast<int>(found - items_.begin());
  }

  void removeUnwanted(const std::vector<Item>& next) {
    std::unordered_set<Key> wanted;
    wanted.reserve(next.size());
    for (const auto& item : next) wanted.insert(keyOf(item));
    for (int last = rowCount() - 1; last >= 0;) {
      if (wanted.contains(keyOf(at(last)))) {
        --last;
        continue;
      }
      int first = last;
      while (first > 0 && !wanted.contains(keyOf(at(first - 1)))) --first;
      beginRemoveRows({}, first, last);
      items_.erase(items_.begin() + first, items_.begin() + last + 1);
      endRemoveRows();
      last = first - 1;
    }
  }

  // Puts the rows that stay in their new order; after it, only new rows are missing.
  void moveKept(const std::vector<Item>& next) {
    std::unordered_map<Key, int> rowNow;
    rowNow.reserve(items_.size());
    for (int row = 0; row < rowCount(); ++row) rowNow.emplace(keyOf(at(row)), row);
    std::vector<const Key*> kept;
    std::vector<int> rows;
    for (const auto& item : next) {
      if (auto found = rowNow.find(keyOf(item)); found != rowNow.end()) {
        kept.push_back(&found->first);
        rows.push_back(found->second);
      }
    }
    const std::vector<bool> stays = detail::longestIncreasingRun(rows);
    // Each row that moves goes right behind the row before it in the new order.
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (stays[i]) continue;
      const int from = rowOf(*kept[i]);
      const int to = i == 0 ? 0 : rowOf(*kept[i - 1]) + 1;
      if (to == from || to == from + 1) continue;
      beginMoveRows({}, from, from, {}, to);
      Item moved = std::move(items_[static_cast<std::size_t>(from)]);
      items_.erase(items_.begin() + from);
      items_.insert(items_.begin() + (to > from ? to - 1 : to), std::move(moved));
      endMoveRows();
    }
  }

  std::vector<Item> items_;
};

}  // namespace qv::screens
