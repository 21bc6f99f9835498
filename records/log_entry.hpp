#pragma once
// One line of the network event log.

#include <string>

#include "records/date_time.hpp"
#include "records/record_codec.hpp"

namespace qv {

struct LogEntry {
  DateTime timestamp;  // local time at which the line was added
  std::string log;
};
QV_RECORD(LogEntry, timestamp, log)

}  // namespace qv
