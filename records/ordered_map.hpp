#pragma once
// A map from text keys that keeps its entries in the order they were first inserted (the
// order in which the screens list them), with lookups by key through a hash index.
// Replacing the value of a key keeps its place; erasing and inserting again moves it last.
// Two maps are equal when they hold the same entries in the same order.

#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qv {

template <class V>
class OrderedMap {
 public:
  using key_type = std::string;
  using mapped_type = V;
  using value_type = std::pair<std::string, V>;
  using const_iterator = typename std::vector<value_type>::const_iterator;
  using iterator = const_iterator;
  using size_type = std::size_t;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<value_type> entries) {
    for (const auto& [key, value] : entries) insert_or_assign(key, value);
  }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_type size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  const_iterator find(const std::string& key) const {
    const auto found = index_.find(key);
    return found == index_.end() ? end() : begin() + static_cast<std::ptrdiff_t>(found->second);
  }
  bool contains(const std::string& key) const { return index_.contains(key); }
  size_type count(const std::string& key) const { return contains(key) ? 1 : 0; }

  const V& at(const std::string& key) const { return entries_[position(key)].second; }
  V& at(const std::string& key) { return entries_[position(key)].second; }
  // A missing key is appended with a default value.
  V& operator[](const std::string& key) {
    if (const auto found = index_.find(key); found != index_.end()) {
      return entries_[found->second].second;
    }
    return append(key, V{});
  }

  // Replaces the value in place, or appends the key.
  template <class T>
  void insert_or_assign(const std::string& key, T&& value) {
    if (const auto found = index_.find(key); found != index_.end()) {
      entries_[found->second].second = std::forward<T>(value);
    } else {
      append(key, std::forward<T>(value));
    }
  }
  // Appends the key unless it is present; whether it was added.
  template <class T>
  bool emplace(const std::string& key, T&& value) {
    if (contains(key)) return false;
    append(key, std::forward<T>(value));
    return true;
  }

  size_type erase(const std::string& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return 0;
    const std::size_t at = found->second;
    index_.erase(found);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    for (std::size_t i = at; i < entries_.size(); ++i) index_[entries_[i].first] = i;
    return 1;
  }
  void clear() {
    entries_.clear();
    index_.clear();
  }

  friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
    return a.entries_ == b.entries_;
  }

 private:
  std::size_t position(const std::string& key) const {
    const auto found = index_.find(key);
    if (found == index_.end()) throw std::out_of_range("OrderedMap: no key " + key);
    return found->second;
  }
  template <class T>
  V& append(const std::string& key, T&& value) {
    index_.emplace(key, entries_.size());
    entries_.emplace_back(key, std::forward<T>(value));
    return entries_.back().second;
  }

  std::vector<value_type> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace qv
