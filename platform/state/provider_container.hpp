#pragma once
// The service registry's mechanism: global entries (`Provider<T>`) created lazily on first
// read, once per container, or supplied by an override when the container is set up.
// An entry whose state changes holds a StateNotifier; watchers subscribe to that.
// Lives on the app loop; not thread-safe by design.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

class ProviderContainer;

class ProviderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ProviderBase {
 public:
  explicit ProviderBase(std::string name) : name_(std::move(name)) {}
  ProviderBase(const ProviderBase&) = delete;
  ProviderBase& operator=(const ProviderBase&) = delete;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

template <class T>
class Provider : public ProviderBase {
 public:
  using Builder = std::function<std::shared_ptr<T>(ProviderContainer&)>;

  Provider(std::string name, Builder builder)
      : ProviderBase(std::move(name)), builder_(std::move(builder)) {}

  // An entry that must be supplied by an override; reading it without one fails with
  // `message`.
  static Builder mustOverride(std::string message) {
    return [message = std::move(message)](ProviderContainer&) -> std::shared_ptr<T> {
      throw ProviderError(message);
    };
  }

  const Builder& builder() const { return builder_; }

 private:
  Builder builder_;
};

class ProviderContainer {
 public:
  ProviderContainer() = default;
  ProviderContainer(const ProviderContainer&) = delete;
  ProviderContainer& operator=(const ProviderContainer&) = delete;
  ~ProviderContainer() {
    // Later entries may hold on to earlier ones: tear down in reverse order of creation.
    while (!order_.empty()) {
      entries_.erase(order_.back());
      order_.pop_back();
    }
  }

  // Supplies the entry's value; must come before the entry's first read.
  template <class T>
  void override(const Provider<T>& provider, std::shared_ptr<T> value) {
    if (entries_.count(&provider)) {
      throw ProviderError(provider.name() + " already created");
    }
    entries_.emplace(&provider, std::shared_ptr<void>(std::move(value)));
    order_.push_back(&provider);
  }

  // The entry's value, created by its builder on the first read. A builder that fails
  // leaves the entry unread; the next read tries again.
  template <class T>
  T& read(const Provider<T>& provider) {
    if (auto it = entries_.find(&provider); it != entries_.end()) {
      return *static_cast<T*>(it->second.get());
    }
    for (const auto* building : building_) {
      if (building == &provider) throw ProviderError(provider.name() + " depends on itself");
    }
    building_.push_back(&provider);
    std::shared_ptr<T> value;
    try {
      value = provider.builder()(*this);
    } catch (...) {
      building_.pop_back();
      throw;
    }
    building_.pop_back();
    if (!value) throw ProviderError(provider.name() + " built no value");
    T& ref = *value;
    entries_.emplace(&provider, std::shared_ptr<void>(std::move(value)));
    order_.push_back(&provider);
    return ref;
  }

  bool created(const ProviderBase& provider) const { return entries_.count(&provider) != 0; }

 private:
  std::unordered_map<const ProviderBase*, std::shared_ptr<void>> entries_;
  std::vector<const ProviderBase*> order_;
  std::vector<const ProviderBase*> building_;
};

}  // namespace qv
