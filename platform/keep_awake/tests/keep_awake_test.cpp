#include "platform/keep_awake/keep_awake.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace qv {
namespace {

struct RecordingBackend : KeepAwakeBackend {
  std::vector<bool> switches;
  bool fail = false;
  void setAwake(bool on) override {
    switches.push_back(on);
    if (fail) throw std::runtime_error("bus gone");
  }
};

TEST(KeepAwakeTest, OneCountForAllHoldersSwitchesOnceEachWay) {
  auto backend = std::make_shared<RecordingBackend>();
  KeepAwake awake(backend);
  awake.acquire();  // a page's downloads
  awake.acquire();  // an upload panel's run
  awake.release();  // the page finishes first: the lock must stay on for the panel
  EXPECT_EQ(backend->switches, std::vector<bool>{true});
  awake.release();
  EXPECT_EQ(backend->switches, (std::vector<bool>{true, false}));
  awake.release();  // unmatched: ignored, the count does not go negative
  awake.acquire();
  EXPECT_EQ(awake.count(), 1);
  EXPECT_EQ(backend->switches, (std::vector<bool>{true, false, true}));
}

TEST(KeepAwakeTest, BackendFailureIsIgnoredAndCountKept) {
  auto backend = std::make_shared<RecordingBackend>();
  backend->fail = true;
  KeepAwake awake(backend);
  EXPECT_NO_THROW(awake.acquire());
  EXPECT_EQ(awake.count(), 1);
  EXPECT_NO_THROW(awake.release());
  EXPECT_EQ(awake.count(), 0);
}

}  // namespace
}  // namespace qv
