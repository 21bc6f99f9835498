/*
 * Sends lines into the network log held by a provider container and follows them to both
 * destinations: the bounded list in the provider's state and the application logger. The fixture
 * collects the logger's side through a sink, with console output switched off while a test runs.
 */
#include "records/network_log.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/logger/logger.hpp"

namespace qv {
namespace {

class NetworkLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::setConsoleEnabled(false);
    sink_ = log::addSink([this](const log::Record& record) {
      // The sink also sees records of other loggers and levels, which would spoil the counts.
      if (record.loggerName == "Network" && record.level == log::Level::info) {
        logged_.push_back(record.message);
      }
    });
  }
  void TearDown() override {
    log::removeSink(sink_);
    log::setConsoleEnabled(true);
  }

  ProviderContainer container_;
  std::vector<std::string> logged_;
  int sink_ = 0;
};

TEST_F(NetworkLogTest, KeepsThe300NewestAndLogsEveryLine) {
  std::size_t changes = 0;
  auto subscription = container_.read(networkLogProvider).watch([&](const auto&) { ++changes; });
  for (int i = 1; i <= 301; ++i) addNetworkLog(container_, "[UDP] line " + std::to_string(i));

  const auto& entries = container_.read(networkLogProvider).state();
  ASSERT_EQ(entries.size(), 300u);
  // With 301 lines and room for 300, exactly the oldest one is dropped.
  EXPECT_EQ(entries.front().log, "[UDP] line 2");
  EXPECT_EQ(entries.back().log, "[UDP] line 301");
  EXPECT_EQ(changes, 301u);
  ASSERT_EQ(logged_.size(), 301u);
  EXPECT_EQ(logged_.front(), "[UDP] line 1") << "also the line that fell out of the list";
}

TEST_F(NetworkLogTest, ClearStartsAnewWithLocalTimestamps) {
  const auto before = DateTime::now();
  addNetworkLog(container_, "[TCP] a");
  addNetworkLog(container_, "[TCP] b");
  container_.read(networkLogProvider).clear();
  addNetworkLog(container_, "[Scan] c");
  const auto& entries = container_.read(networkLogProvider).state();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].log, "[Scan] c");
  EXPECT_FALSE(entries[0].timestamp.isUtc());
  // The times taken before and after enclose the call, so the entry must carry its own moment of
  // creation.
  EXPECT_GE(entries[0].timestamp, before);
  EXPECT_LE(entries[0].timestamp, DateTime::now());
}

}  // namespace
}  // namespace qv
