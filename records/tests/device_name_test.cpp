// Built for Linux and, in the Windows build, for Windows.
#include "records/device_name.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(DeviceName, FallsBackToMyDeviceOnlyWhenTheNameIsEmpty) {
  EXPECT_EQ(deviceNameOrDefault(""), "My Device");
  EXPECT_EQ(deviceNameOrDefault(" "), " ");
  EXPECT_EQ(deviceNameOrDefault("Desk"), "Desk");
  EXPECT_FALSE(getDeviceName().empty());
}

}  // namespace
}  // namespace qv
