#pragma once
// The messages of one logger, at every level, while the object lives.

#include <mutex>
#include <string>
#include <vector>

#include "platform/logger/logger.hpp"

namespace qv::shell::testing {

class LogLines {
 public:
  explicit LogLines(std::string loggerName)
      : loggerName_(std::move(loggerName)), level_(log::rootLevel()) {
    log::setRootLevel(log::Level::all);
    sink_ = log::addSink([this](const log::Record& record) {
      if (record.loggerName != loggerName_) return;
      std::lock_guard lock(mutex_);
      lines_.push_back(record.message);
      errors_.push_back(record.error);
    });
  }
  ~LogLines() {
    log::removeSink(sink_);
    log::setRootLevel(level_);
  }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The error attached to each line, empty where none was.
  std::vector<std::string> errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  std::string loggerName_;
  log::Level level_;
  int sink_ = -1;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> errors_;
};

}  // namespace qv::shell::testing
