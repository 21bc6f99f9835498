/*
 * Runs coroutines to completion and replaces the stores behind the persistence code with maps in
 * memory. Both stores can hold the same Journal, so the order of writes across them can be
 * compared as one list of texts. Taking the events empties the journal, and a test can alter
 * stored preferences directly without adding an event. Identities are made from a number, and the
 * same number gives the same identity, so a test can recompute what it expects.
 */
#pragma once
// Stand-ins for the preference and credential stores that record every write, in order,
// into one shared journal, and can be told to fail.
#include <openssl/evp.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/credentials/credential_store.hpp"
#include "platform/prefs/preference_store.hpp"
#include "records/device_identity.hpp"
#include "records/persistence_service.hpp"

namespace qv::testing {

// The future carries the value or the exception, so get() returns or throws what the task did.
// restart() must precede run(): a context that ran out of work in an earlier call stays stopped,
// and run() would return with the task undone.
template <class T>
T runAsync(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
  auto result = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
  io.restart();
  io.run();
  return result.get();
}

struct Journal {
  std::mutex mutex;
  std::vector<std::string> events;
  void add(std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  }
  // Hands over the events and leaves the list empty, so the next check sees only what happened in
  // between.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
};

inline std::string describeValue(const PreferenceValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          // Only the number of texts is noted, so the journal cannot show a change in their
          // content.
          return "[" + std::to_string(v.size()) + " texts]";
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else {
          return std::to_string(v);
        }
      },
      value);
}

class RecordingStore final : public PreferenceStore {
 public:
  explicit RecordingStore(std::shared_ptr<Journal> journal, PreferenceMap values = {})
      : journal_(std::move(journal)), values_(std::move(values)) {}

  // The pointer leads into the map itself, so it must not be used after its entry is removed. Null
  // means not stored.
  const PreferenceValue* find(std::string_view key) const override {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
  }
  boost::asio::awaitable<void> write(std::string key,
                                     std::optional<PreferenceValue> value) override {
    // Throws before the journal and the map are touched, so a failed write leaves no trace in
    // either. With failAtWrite = 2 the second write fails and the third succeeds, because the
    // failing one is counted too. Writes refused by failWrites are not counted, and the default 0
    // never matches, as the count starts at 1.
    if (failWrites || ++writes == failAtWrite) throw PreferenceError("disk full");
    // The event is built before the value is moved into the map below.
    journal_->add(value ? key + "=" + describeValue(*value) : "remove " + key);
    if (value) {
      values_.insert_or_assign(key, std::move(*value));
    } else {
      values_.erase(key);
    }
    co_return;
  }

  // Changes made through this reference bypass both the journal and the failure switches.
  PreferenceMap& values() { return values_; }
  bool failWrites = false;
  // Fails only the write of this number (counted from 1).
  int failAtWrite = 0;
  int writes = 0;

 private:
  std::shared_ptr<Journal> journal_;
  PreferenceMap values_;
};

class RecordingCredentials final : public CredentialStore {
 public:
  explicit RecordingCredentials(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  std::optional<std::string> read(const std::string& name) override {
    std::lock_guard lock(mutex_);
    auto it = secrets_.find(name);
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
  }
  void write(const std::string& name, const std::string& secret) override {
    // Only the name is noted; the secret stays out of the journal.
    journal_->add("credential " + name);
    std::lock_guard lock(mutex_);
    secrets_[name] = secret;
  }
  void remove(const std::string& name) override {
    // Noted even if nothing is stored under the name, so a test that removes a credential has to
    // discard this event.
    journal_->add("remove credential " + name);
    std::lock_guard lock(mutex_);
    secrets_.erase(name);
  }

 private:
  std::shared_ptr<Journal> journal_;
  std::mutex mutex_;
  std::map<std::string, std::string> secrets_;
};

inline std::string base64(std::string_view bytes) {
  // Four characters for each started group of three bytes: the 5 bytes of "key-1" give (5 + 2) / 3
  // = 2 groups and 8 characters. EVP_EncodeBlock also writes a closing zero, which falls on the
  // string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                  reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<int>(bytes.size()));
  return out;
}

// Identities that are cheap to make and consistent (the fingerprint is the certificate's).
inline StoredSecurityContext fakeIdentity(int serial) {
  StoredSecurityContext identity;
  identity.privateKey = base64("key-" + std::to_string(serial));
  identity.certificate = base64("certificate-" + std::to_string(serial));
  // Computed from the finished certificate, so it comes last. A start replaces an identity whose
  // fingerprint does not match its certificate.
  identity.certificateHash = certificateFingerprint(identity.certificate);
  return identity;
}

}  // namespace qv::testing
