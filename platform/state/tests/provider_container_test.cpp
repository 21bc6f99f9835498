/*
 * Checks that a container builds a value on its first read, hands out that same object afterwards,
 * and reports the given message when a value that must be supplied is missing. Reading derived
 * pulls in counted through the container passed to its factory, so one read builds both.
 */
#include "platform/state/provider_container.hpp"

#include <gtest/gtest.h>

#include "platform/state/state_notifier.hpp"

namespace qv {
namespace {

int gBuilds = 0;
const Provider<int> counted("counted", [](ProviderContainer&) {
  ++gBuilds;
  return std::make_shared<int>(7);
});
const Provider<std::string> mustBeGiven("persistenceProvider",
                                        Provider<std::string>::mustOverride(
                                            "persistenceProvider not initialized"));
const Provider<StateNotifier<int>> derived("derived", [](ProviderContainer& c) {
  return std::make_shared<StateNotifier<int>>(c.read(counted) * 2);
});

TEST(ProviderContainer, CreatesEntriesOnFirstReadAndOnce) {
  // The counter is global to the process, so a repeated run needs it zeroed.
  gBuilds = 0;
  ProviderContainer container;
  EXPECT_FALSE(container.created(counted));
  // 7 * 2 = 14. This read already builds counted, so the reads below must leave gBuilds at 1.
  EXPECT_EQ(container.read(derived).state(), 14);
  EXPECT_EQ(container.read(counted), 7);
  EXPECT_EQ(&container.read(counted), &container.read(counted));
  EXPECT_EQ(gBuilds, 1);
}

TEST(ProviderContainer, EntriesWithoutOverrideFailWithTheirMessage) {
  ProviderContainer container;
  try {
    container.read(mustBeGiven);
    FAIL() << "read succeeded";
  } catch (const ProviderError& e) {
    EXPECT_STREQ(e.what(), "persistenceProvider not initialized");
  }
  ProviderContainer supplied;
  supplied.override(mustBeGiven, std::make_shared<std::string>("store"));
  EXPECT_EQ(supplied.read(mustBeGiven), "store");
}

}  // namespace
}  // namespace qv
