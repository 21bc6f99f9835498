/*
 * Keeps the newest network events as published state and sends each line to the logger as well;
 * addNetworkLog is the entry for callers that must not fail.
 */
#include "records/network_log.hpp"

#include "platform/logger/logger.hpp"

namespace qv {

void NetworkLogNotifier::add(std::string line) {
  static const log::Logger logger("Network");
  logger.info(line);
  std::vector<LogEntry> next;
  const auto& current = state();
  // Leaves room for the new line: of 300 entries the last 299 are copied, of 5 all 5.
  const std::size_t keep =
      current.size() >= kNetworkLogCapacity ? kNetworkLogCapacity - 1 : current.size();
  next.reserve(keep + 1);
  next.insert(next.end(), current.end() - static_cast<std::ptrdiff_t>(keep), current.end());
  next.push_back(LogEntry{DateTime::now(), std::move(line)});
  setState(std::move(next));
}

void NetworkLogNotifier::clear() {
  setState({});
}

void addNetworkLog(ProviderContainer& container, std::string line) {
  try {
    container.read(networkLogProvider).add(std::move(line));
  } catch (...) {
    // A diagnostics line must never break the operation that reports it.
  }
}

}  // namespace qv
