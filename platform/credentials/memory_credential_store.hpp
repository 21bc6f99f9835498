#pragma once
// A credential store held in memory only, for test cores and tools that run whole services
// without touching the user's real store.

#include <map>
#include <mutex>

#include "platform/credentials/credential_store.hpp"

namespace qv {

class MemoryCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> read(const std::string& name) override {
    std::lock_guard lock(mutex_);
    const auto found = secrets_.find(name);
    if (found == secrets_.end()) return std::nullopt;
    return found->second;
  }
  void write(const std::string& name, const std::string& secret) override {
    std::lock_guard lock(mutex_);
    secrets_[name] = secret;
  }
  void remove(const std::string& name) override {
    std::lock_guard lock(mutex_);
    secrets_.erase(name);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> secrets_;
};

}  // namespace qv
