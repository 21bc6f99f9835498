#pragma once
// Collects the log records of one test (from any thread) instead of printing them, and
// restores the console and the root level when it ends.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/logger/logger.hpp"

namespace qv::log {

class LogCapture {
 public:
  explicit LogCapture(Level level = Level::info) {
    setConsoleEnabled(false);
    setRootLevel(level);
    handle_ = addSink([this](const Record& r) {
      std::lock_guard lock(mutex_);
      records_.push_back(r);
    });
  }
  ~LogCapture() {
    removeSink(handle_);
    setConsoleEnabled(true);
    setRootLevel(Level::info);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Record> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }

  // The records of one logger.
  std::vector<Record> of(std::string_view loggerName) const {
    std::vector<Record> out;
    for (auto& r : records())
      if (r.loggerName == loggerName) out.push_back(r);
    return out;
  }

  // Every record as printed, one after another: for searching what reached the log at all.
  std::string text() const {
    std::string out;
    for (auto& r : records()) out += formatRecord(r) + "\n";
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
  int handle_ = 0;
};

}  // namespace qv::log
