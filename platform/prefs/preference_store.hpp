#pragma once
// The per-user key-value preference store: typed values (text, text list, boolean,
// 64-bit integer, double) under text keys, read from memory, saved as one file.
// Lives on the app loop. A write changes the in-memory copy at once, so a read that follows
// sees the new value before it is saved; writes are saved in order, one at a time.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/async/fifo_lock.hpp"
#include "platform/prefs/preference_file.hpp"

namespace qv {

class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;

  // The value under `key`, or null; valid until the next write.
  virtual const PreferenceValue* find(std::string_view key) const = 0;
  // Sets (or, with no value, removes) `key` at once and completes when the change is
  // saved. When saving fails the error reaches the caller and the key gets its previous
  // value back (unless a later write has replaced it meanwhile).
  virtual boost::asio::awaitable<void> write(std::string key,
                                             std::optional<PreferenceValue> value) = 0;

  // Sets or removes several keys as one change: either all of them are saved, or the error
  // reaches the caller and every key has its previous value back. This default writes them
  // one by one and puts back the ones already written when a later one fails.
  using Change = std::pair<std::string, std::optional<PreferenceValue>>;
  virtual boost::asio::awaitable<void> writeAll(std::vector<Change> changes);
  // Removes every key in one save. A store that cannot list its keys raises
  // PreferenceError.
  virtual boost::asio::awaitable<void> clear();
  // From now on writes complete without changing or saving anything (the program is about to
  // end with the store as it is).
  virtual void seal() {}

  bool containsKey(std::string_view key) const { return find(key) != nullptr; }
  // Absent when the key is missing; PreferenceTypeError when it holds another type.
  std::optional<std::string> getString(std::string_view key) const;
  std::optional<std::vector<std::string>> getStringList(std::string_view key) const;
  std::optional<bool> getBool(std::string_view key) const;
  std::optional<std::int64_t> getInt(std::string_view key) const;
  std::optional<double> getDouble(std::string_view key) const;

  boost::asio::awaitable<void> setString(std::string key, std::string value);
  boost::asio::awaitable<void> setStringList(std::string key, std::vector<std::string> value);
  boost::asio::awaitable<void> setBool(std::string key, bool value);
  boost::asio::awaitable<void> setInt(std::string key, std::int64_t value);
  // PreferenceError for a value that is not finite (it has no place in the file).
  boost::asio::awaitable<void> setDouble(std::string key, double value);
  boost::asio::awaitable<void> remove(std::string key);
};

class FilePreferenceStore final : public PreferenceStore,
                                  public std::enable_shared_from_this<FilePreferenceStore> {
 public:
  static constexpr const char* kFileName = "preferences.json";

  // Blocking (run on the pool). A missing file opens an empty store; a file that is not a
  // preference file fails with PreferenceFormatError, any other failure with
  // PreferenceError. Temporary files left by an interrupted save are removed.
  static std::shared_ptr<FilePreferenceStore> open(std::filesystem::path file);

  const std::filesystem::path& file() const { return file_; }
  const PreferenceMap& values() const { return values_; }

  const PreferenceValue* find(std::string_view key) const override;
  boost::asio::awaitable<void> write(std::string key,
                                     std::optional<PreferenceValue> value) override;
  // One save for all the changes.
  boost::asio::awaitable<void> writeAll(std::vector<Change> changes) override;
  boost::asio::awaitable<void> clear() override;
  void seal() override { sealed_ = true; }

  explicit FilePreferenceStore(std::filesystem::path file, PreferenceMap values);

 private:
  std::filesystem::path file_;
  PreferenceMap values_;
  // The generation of the last write of each key, to know whether a failed save may
  // restore the key's previous value.
  std::map<std::string, std::uint64_t, std::less<>> keyGeneration_;
  std::uint64_t generation_ = 0;
  std::uint64_t savedGeneration_ = 0;
  FifoLock saveLock_;
  bool sealed_ = false;
};

// Blocking. Renames `file` to "<file>.corrupt-<UTC time stamp>" and answers the new path;
// PreferenceError when it cannot.
std::filesystem::path movePreferenceFileAside(const std::filesystem::path& file);

}  // namespace qv
