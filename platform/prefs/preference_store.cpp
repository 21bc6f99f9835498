/*
 * Serves typed preferences from memory and saves the whole map to one file. The typed getters go
 * through find() and the setters through write(), so a concrete store has to supply just those
 * two. In the file store, write() and clear() build batches for writeAll(), which changes the map
 * first, then waits for the save lock, encodes on the loop and writes the file on the pool.
 * Generation numbers tell a waiting write whether an earlier save already covered it, and a failed
 * one which keys it may still put back.
 */
#include "platform/prefs/preference_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>

#include "platform/async/app_loop.hpp"
#include "platform/prefs/atomic_file.hpp"

namespace qv {
namespace {

// The file holds pairing identifiers: only the user may read it.
constexpr mode_t kPreferenceFileMode = 0600;
constexpr std::size_t kReadChunkBytes = 64 * 1024;

// get_if matches the stored alternative exactly and converts nothing: an integer 3 read as a
// double throws. The wanted text serves only the message and should match the words of
// preferenceTypeName.
template <class T>
std::optional<T> typedRead(const PreferenceStore& store, std::string_view key,
                           std::string_view wanted) {
  const PreferenceValue* value = store.find(key);
  if (!value) return std::nullopt;
  if (const T* typed = std::get_if<T>(value)) return *typed;
  throw PreferenceTypeError("preference \"" + std::string(key) + "\" holds a " +
                            std::string(preferenceTypeName(*value)) + ", not a " +
                            std::string(wanted));
}

// Absent when the file does not exist.
std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file counts as absent. A file that exists but cannot be opened must raise an
    // error, or the store would start empty and its next save would replace the real one.
    if (errno == ENOENT) return std::nullopt;
    throw PreferenceError("cannot open " + file.string() + ": " + std::strerror(errno));
  }
  std::string content;
  char buffer[kReadChunkBytes];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may set errno itself.
      const int error = errno;
      ::close(fd);
      throw PreferenceError("cannot read " + file.string() + ": " + std::strerror(error));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

void removeStaleTemporaryFiles(const std::filesystem::path& file) {
  const std::string prefix = temporaryFilePrefix(file);
  std::error_code ec;
  std::filesystem::directory_iterator it(file.parent_path(), ec);
  // Cleaning up is optional: a folder that cannot be listed, for instance because it does not
  // exist yet, must not stop the store from opening.
  if (ec) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) std::filesystem::remove(entry.path(), ec);
  }
}

}  // namespace

std::optional<std::string> PreferenceStore::getString(std::string_view key) const {
  return typedRead<std::string>(*this, key, "text");
}
std::optional<std::vector<std::string>> PreferenceStore::getStringList(std::string_view key) const {
  return typedRead<std::vector<std::string>>(*this, key, "text list");
}
std::optional<bool> PreferenceStore::getBool(std::string_view key) const {
  return typedRead<bool>(*this, key, "boolean");
}
std::optional<std::int64_t> PreferenceStore::getInt(std::string_view key) const {
  return typedRead<std::int64_t>(*this, key, "integer");
}
std::optional<double> PreferenceStore::getDouble(std::string_view key) const {
  return typedRead<double>(*this, key, "double");
}

asio::awaitable<void> PreferenceStore::setString(std::string key, std::string value) {
  return write(std::move(key), PreferenceValue(std::move(value)));
}
asio::awaitable<void> PreferenceStore::setStringList(std::string key,
                                                     std::vector<std::string> value) {
  return write(std::move(key), PreferenceValue(std::move(value)));
}
asio::awaitable<void> PreferenceStore::setBool(std::string key, bool value) {
  return write(std::move(key), PreferenceValue(value));
}
asio::awaitable<void> PreferenceStore::setInt(std::string key, std::int64_t value) {
  return write(std::move(key), PreferenceValue(value));
}
asio::awaitable<void> PreferenceStore::setDouble(std::string key, double value) {
  // This function is not a coroutine, so the exception comes from the call itself, before there is
  // anything to await.
  if (!std::isfinite(value)) {
    throw PreferenceError("preference \"" + key + "\": a double must be finite");
  }
  return write(std::move(key), PreferenceValue(value));
}
asio::awaitable<void> PreferenceStore::remove(std::string key) {
  return write(std::move(key), std::nullopt);
}

FilePreferenceStore::FilePreferenceStore(std::filesystem::path file, PreferenceMap values)
    : file_(std::move(file)), values_(std::move(values)) {}

std::shared_ptr<FilePreferenceStore> FilePreferenceStore::open(std::filesystem::path file) {
  std::optional<std::string> content = readWholeFile(file);
  PreferenceMap values;
  if (content) values = decodePreferenceFile(*content);
  // Comes after decoding, so when the file is rejected the temporary files are still there.
  removeStaleTemporaryFiles(file);
  return std::make_shared<FilePreferenceStore>(std::move(file), std::move(values));
}

// The map's transparent comparison looks up the string_view without building a string. The pointer
// leads into the map itself, so it must not be kept across a write.
const PreferenceValue* FilePreferenceStore::find(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

asio::awaitable<void> PreferenceStore::writeAll(std::vector<Change> changes) {
  std::vector<Change> written;
  std::exception_ptr error;
  for (auto& [key, value] : changes) {
    std::optional<PreferenceValue> previous;
    // Copied before the write, which may invalidate the pointer.
    if (const PreferenceValue* old = find(key)) previous = *old;
    try {
      co_await write(key, std::move(value));
    } catch (...) {
      // co_await is not allowed inside a catch block, so the error is carried out of it and the
      // undoing happens after the loop.
      error = std::current_exception();
      break;
    }
    written.emplace_back(key, std::move(previous));
  }
  if (!error) co_return;
  // Newest first, so that a key given twice ends with its value from before the batch.
  for (auto it = written.rbegin(); it != written.rend(); ++it) {
    try {
      co_await write(it->first, std::move(it->second));
    } catch (...) {
      // The first failure is the one reported; this key keeps what the store has.
    }
  }
  std::rethrow_exception(error);
}

asio::awaitable<void> PreferenceStore::clear() {
  throw PreferenceError("this preference store cannot remove every key");
  // Never reached, but it makes the function a coroutine, so the error arises when the result is
  // awaited and not at the call.
  co_return;
}

// A batch of one, so that single writes share the save and undo path of writeAll.
asio::awaitable<void> FilePreferenceStore::write(std::string key,
                                                 std::optional<PreferenceValue> value) {
  std::vector<Change> changes;
  changes.emplace_back(std::move(key), std::move(value));
  co_await writeAll(std::move(changes));
}

asio::awaitable<void> FilePreferenceStore::clear() {
  std::vector<Change> changes;
  // The keys are copied into the batch because writeAll erases from the map being walked here. An
  // empty store still gives an empty batch, which saves the file once.
  for (const auto& [key, value] : values_) changes.emplace_back(key, std::nullopt);
  co_await writeAll(std::move(changes));
}

asio::awaitable<void> FilePreferenceStore::writeAll(std::vector<Change> changes) {
  if (sealed_) co_return;
  // The whole batch is checked before the first change, so a bad value leaves the map untouched
  // and needs no undo.
  for (const auto& [key, value] : changes) {
    if (!value) continue;
    if (const double* d = std::get_if<double>(&*value); d && !std::isfinite(*d)) {
      throw PreferenceError("preference \"" + key + "\": a double must be finite");
    }
  }
  // Keeps the store alive while this coroutine is suspended, even if the caller drops its last
  // reference.
  auto self = shared_from_this();
  // An empty previous means the key did not exist, so undoing erases it.
  struct Undo {
    std::string key;
    std::optional<PreferenceValue> previous;
  };
  std::vector<Undo> undo;
  // One number for the whole batch. From here to the lock nothing suspends, so other code on the
  // loop sees either none of the batch or all of it, and never a value that was moved from.
  const std::uint64_t mine = ++generation_;
  for (auto& [key, value] : changes) {
    std::optional<PreferenceValue> previous;
    // Moved, not copied: the value is replaced just below, and a long list would be copied
    // on every write.
    if (auto it = values_.find(key); it != values_.end()) previous = std::move(it->second);
    if (value) {
      values_.insert_or_assign(key, std::move(*value));
    } else {
      values_.erase(key);
    }
    // Only the first sight of a key holds its value from before the batch.
    const bool seen =
        std::any_of(undo.begin(), undo.end(), [&key](const Undo& u) { return u.key == key; });
    // On a repeated key, previous is a value this same batch put there, so it is dropped.
    if (!seen) undo.push_back({key, std::move(previous)});
    keyGeneration_.insert_or_assign(key, mine);
  }

  // Other writes may change the map while this one waits, so what is saved below is the map as it
  // stands when the turn comes.
  auto turn = co_await saveLock_.acquire();
  std::exception_ptr error;
  // A save that started after this write already holds it.
  if (savedGeneration_ < mine) {
    // Taken together with the encoding, without a suspension between, so it names exactly the
    // content saved. If writes 2 and 3 arrive while 1 is saving, write 2 encodes both and covers
    // 3; write 3 then finds savedGeneration_ at 3 and skips its own save.
    const std::uint64_t covered = generation_;
    // Errors come back as values: the pool call stays outside any try block.
    std::string content;
    try {
      content = encodePreferenceFile(values_);
    } catch (...) {
      error = std::current_exception();
    }
    if (!error) {
      // The task owns copies of the path and the text, because it runs on a pool thread while the
      // map belongs to the loop and may change during the save.
      auto save = [file = file_, content = std::move(content)]() -> std::exception_ptr {
        try {
          writeFileAtomically(file, content, kPreferenceFileMode);
          return nullptr;
        } catch (...) {
          return std::current_exception();
        }
      };
      error = co_await onPool(std::move(save));
    }
    // Set to covered, not mine, so that writes included while waiting are counted. After a failure
    // it stays put, and the next waiting write saves the map itself.
    if (!error) savedGeneration_ = covered;
  }
  if (error) {
    for (auto& u : undo) {
      // A later write of the key has replaced it meanwhile: that value stays.
      if (auto it = keyGeneration_.find(u.key); it == keyGeneration_.end() || it->second != mine) {
        continue;
      }
      if (u.previous) {
        values_.insert_or_assign(u.key, std::move(*u.previous));
      } else {
        values_.erase(u.key);
      }
    }
  }
  // Released only after the undo, so the next save in line encodes the restored values and not the
  // ones that just failed.
  turn.release();
  if (error) std::rethrow_exception(error);
}

std::filesystem::path movePreferenceFileAside(const std::filesystem::path& file) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  // gmtime_r fills a caller's struct, where gmtime would use storage shared between threads.
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::filesystem::path target = file;
  target += std::string(".corrupt-") + stamp;
  // Never overwrite an earlier copy moved aside within the same second.
  for (int n = 1; std::filesystem::exists(target); ++n) {
    // Starts again from the plain name, so suffixes do not pile up: the second copy within a
    // second ends in "-1", the third in "-2". The check matters because rename silently replaces
    // an existing target.
    target = file;
    target += std::string(".corrupt-") + stamp + "-" + std::to_string(n);
  }
  if (::rename(file.c_str(), target.c_str()) != 0) {
    throw PreferenceError("cannot move " + file.string() + " aside: " + std::strerror(errno));
  }
  return target;
}

}  // namespace qv
