/*
 * Filters log calls by one root level, then hands each passing record to standard output and to
 * the registered sinks. The level is an atomic read before any lock, so a filtered call builds no
 * record and never waits. The sinks, the next handle and the console switch share one registry
 * mutex, held through printing and delivery, so records from several threads reach the outputs one
 * at a time.
 */
#include "platform/logger/logger.hpp"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

namespace qv::log {
namespace {

// Fits "[WARNING]", which is 9 characters; the 6 of "[INFO]" get three spaces after them.
constexpr std::size_t kLevelColumnWidth = 9;

struct Registry {
  std::mutex mutex;
  std::map<int, Sink> sinks;
  int nextHandle = 1;
  bool console = true;
};

// Built on first use, so code that logs or adds a sink during static initialization finds it
// ready.
Registry& registry() {
  static Registry r;
  return r;
}

std::atomic<int> gRootLevel{static_cast<int>(Level::info)};

}  // namespace

std::string_view levelName(Level level) {
  switch (level) {
    case Level::all:
      return "ALL";
    case Level::finest:
      return "FINEST";
    case Level::finer:
      return "FINER";
    case Level::fine:
      return "FINE";
    case Level::config:
      return "CONFIG";
    case Level::info:
      return "INFO";
    case Level::warning:
      return "WARNING";
    case Level::severe:
      return "SEVERE";
    case Level::shout:
      return "SHOUT";
    case Level::off:
      return "OFF";
  }
  // Reached only for a value that is none of the enumerators, such as one cast from an int.
  return "LEVEL";
}

std::string formatRecord(const Record& record) {
  using namespace std::chrono;
  const auto t = system_clock::to_time_t(record.time);
  std::tm local{};
  localtime_r(&t, &local);
  const auto micros =
      duration_cast<microseconds>(record.time.time_since_epoch()).count() % 1'000'000;
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%06lld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long long>(micros < 0 ? micros + 1'000'000 : micros));

  std::string level = "[" + std::string(levelName(record.level)) + "]";
  if (level.size() < kLevelColumnWidth) level.resize(kLevelColumnWidth, ' ');

  std::string line =
      std::string(stamp) + " " + level + " [" + record.loggerName + "] " + record.message;
  if (!record.error.empty()) line += "\n" + record.error;
  if (!record.stackTrace.empty()) line += "\n" + record.stackTrace;
  return line;
}

void setRootLevel(Level level) {
  gRootLevel = static_cast<int>(level);
}
Level rootLevel() {
  return static_cast<Level>(gRootLevel.load());
}
bool isLoggable(Level level) {
  // With the root at info (800), warning (900) passes and fine (500) does not.
  return static_cast<int>(level) >= gRootLevel.load();
}

int addSink(Sink sink) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const int handle = r.nextHandle++;
  r.sinks.emplace(handle, std::move(sink));
  return handle;
}

void removeSink(int handle) {
  auto& r = registry();
  // Delivery holds this mutex too, so once another thread's call returns, the sink is not running
  // and gets no further records. An unknown handle erases nothing.
  std::lock_guard lock(r.mutex);
  r.sinks.erase(handle);
}

void setConsoleEnabled(bool enabled) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.console = enabled;
}

void Logger::log(Level level, std::string_view message, std::string_view error,
                 std::string_view stackTrace) const {
  if (!isLoggable(level)) return;
  Record record{level,
                name_,
                std::string(message),
                std::string(error),
                std::string(stackTrace),
                std::chrono::system_clock::now()};
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.console) {
    const std::string line = formatRecord(record) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  // The mutex is held here and is not recursive, so a sink must not log, add or remove sinks.
  for (auto& [handle, sink] : r.sinks) sink(record);
}

std::string exceptionText(std::exception_ptr error) {
  try {
    // Rethrowing is the way to reach the exception's type; the pointer must not be null.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace qv::log
