/*
 * Checks the printed line format and the filtering by root level. The level test changes
 * process-wide logger state, so it ends by putting back the info level and the console for the
 * tests that run after it.
 */
#include "platform/logger/logger.hpp"

#include <gtest/gtest.h>
#include <regex>
#include <vector>

namespace qv::log {
namespace {

TEST(Logger, LineFormatPadsTheLevelAndPutsErrorsOnTheirOwnLines) {
  const Record record{Level::info, "Server", "started", "", "", std::chrono::system_clock::now()};
  // Three padding spaces and the separator make the four after "[INFO]"; "[WARNING]" below fills
  // its column and has one.
  EXPECT_TRUE(std::regex_match(
      formatRecord(record),
      std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} \[INFO\]    \[Server\] started)")));

  const Record failed{Level::warning, "Mdns", "browse failed", "socket closed", "#0 main",
                      std::chrono::system_clock::now()};
  const auto text = formatRecord(failed);
  EXPECT_NE(text.find(" [WARNING] [Mdns] browse failed\nsocket closed\n#0 main"),
            std::string::npos);
}

TEST(Logger, RootLevelFiltersRecordsBeforeTheSinks) {
  std::vector<Level> seen;
  setConsoleEnabled(false);
  const int sink = addSink([&](const Record& r) { seen.push_back(r.level); });
  Logger logger("Init");
  setRootLevel(Level::info);
  logger.fine("hidden");
  logger.info("shown");
  setRootLevel(Level::all);
  logger.fine("now shown");
  // The sink writes to a local by reference, so it must be gone before the test returns.
  removeSink(sink);
  setRootLevel(Level::info);
  setConsoleEnabled(true);
  EXPECT_EQ(seen, (std::vector<Level>{Level::info, Level::fine}));
}

}  // namespace
}  // namespace qv::log
