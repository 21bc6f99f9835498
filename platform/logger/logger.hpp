#pragma once
// A small hierarchical logger: named loggers, one root level, a stream of records.
// Every record goes to the registered sinks; the default sink prints the standard line
// format to standard output. Safe to call from any thread.

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace qv::log {

enum class Level : int {
  all = 0,
  finest = 300,
  finer = 400,
  fine = 500,
  config = 700,
  info = 800,
  warning = 900,
  severe = 1000,
  shout = 1200,
  off = 2000,
};

std::string_view levelName(Level level);

struct Record {
  Level level = Level::info;
  std::string loggerName;
  std::string message;
  std::string error;       // empty when none
  std::string stackTrace;  // empty when none
  std::chrono::system_clock::time_point time;
};

// "<local time> [LEVEL]   [logger] message", then the error and the stack trace on lines
// of their own when present.
std::string formatRecord(const Record& record);

void setRootLevel(Level level);
Level rootLevel();
bool isLoggable(Level level);

using Sink = std::function<void(const Record&)>;
// Adds a sink and answers its handle; the default console sink is handle 0.
int addSink(Sink sink);
void removeSink(int handle);
// Stops or restarts printing to standard output (tests that capture records).
void setConsoleEnabled(bool enabled);

class Logger {
 public:
  explicit Logger(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }

  void log(Level level, std::string_view message, std::string_view error = {},
           std::string_view stackTrace = {}) const;
  void finest(std::string_view m) const { log(Level::finest, m); }
  void fine(std::string_view m) const { log(Level::fine, m); }
  void config(std::string_view m) const { log(Level::config, m); }
  void info(std::string_view m) const { log(Level::info, m); }
  void warning(std::string_view m, std::string_view error = {}) const {
    log(Level::warning, m, error);
  }
  void severe(std::string_view m, std::string_view error = {}) const {
    log(Level::severe, m, error);
  }

 private:
  std::string name_;
};

// The message of a caught failure for a log line ("unknown error" when it is no std::exception).
std::string exceptionText(std::exception_ptr error);

}  // namespace qv::log
