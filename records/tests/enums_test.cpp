/*
 * Fixes the texts, positions and bit values that the enums convert to and from, so that renaming
 * or reordering an enumerator shows up as a failure. Single values are spelled out where the exact
 * result matters, and a generic loop covers whole enums. The remaining cases check the device type
 * bit set, the lenient and strict text readers and the API paths.
 */
#include "records/enums.hpp"

#include <gtest/gtest.h>

#include <set>

namespace qv {
namespace {

TEST(Enums, NamesIndexesAndTextForms) {
  EXPECT_EQ(toText(DeviceType::windows), "DeviceType.windows");
  EXPECT_EQ(enumIndex(DeviceType::thisDevice), 6u);
  // The enumerator needs its trailing underscore because delete is a C++ keyword; the text form
  // drops it, and reading accepts neither the underscore nor another case.
  EXPECT_EQ(valueName(RecentFileAction::delete_), "delete");
  EXPECT_EQ(enumFromName<RecentFileAction>("delete"), RecentFileAction::delete_);
  EXPECT_EQ(enumFromName<RecentFileAction>("delete_"), std::nullopt);
  EXPECT_EQ(enumFromName<RecentFileAction>("Delete"), std::nullopt);
  EXPECT_EQ(toText(SortField::name), "_SortField.name");
  EXPECT_EQ(toText(EntryMenu::delete_), "_EntryMenu.delete");
  EXPECT_EQ(enumIndex(RecentDetailsAction::openFolder), 1u);
  EXPECT_EQ(enumIndex(HomeTab::about), 4u);
  EXPECT_EQ(enumValues<RecentMenu>(),
            (std::array{RecentMenu::openFolder, RecentMenu::details, RecentMenu::delete_}));
}

TEST(Enums, EveryValueNameReadsBack) {
  // The parameter only lets the compiler deduce E; its value is not used, so the calls below pass
  // a value-initialized enumerator.
  auto roundTrips = []<class E>(E) {
    std::set<std::string_view> names;
    for (E value : enumValues<E>()) {
      EXPECT_EQ(enumFromName<E>(valueName(value)), value) << toText(value);
      names.insert(valueName(value));
    }
    // The set keeps one copy of each name, so two enumerators sharing a name would make it smaller
    // than the count.
    EXPECT_EQ(names.size(), enumCount<E>()) << enumName<E>();
  };
  roundTrips(DeviceType{});
  roundTrips(FileEntryKind{});
  roundTrips(RecentFileAction{});
  roundTrips(RecentFileDirection{});
  roundTrips(UploadConflictPolicy{});
  roundTrips(DeleteMode{});
  roundTrips(ApiRoute{});
  roundTrips(EntryMenu{});
}

TEST(Enums, DeviceTypeBitSet) {
  struct Case {
    std::int64_t bits;
    std::vector<DeviceType> types;
  };
  constexpr auto values = enumValues<DeviceType>();
  const std::vector<DeviceType> all(values.begin(), values.end());
  // Each type owns one bit: 9 is 8 + 1, for windows and android, and 127 is all seven. Bits above
  // those are ignored, so 128 gives nothing and 128 | 16 gives only linux. In -1 every bit is set,
  // so it yields all types.
  for (const auto& c : std::vector<Case>{{0, {}},
                                         {9, {DeviceType::android, DeviceType::windows}},
                                         {127, all},
                                         {128, {}},
                                         {128 | 16, {DeviceType::linux}},
                                         {-1, all}}) {
    EXPECT_EQ(deviceTypesFromBits(c.bits), c.types) << c.bits;
  }
  const std::vector<DeviceType> chosen = {DeviceType::windows, DeviceType::android,
                                          DeviceType::windows};
  // The repeated windows counts once because bits are combined, not added: 8 + 1 + 8 would be 17.
  EXPECT_EQ(deviceTypeBits(chosen), 9);
  EXPECT_EQ(deviceTypeBits(all), 127);
  EXPECT_EQ(deviceTypeBits({}), 0);
}

TEST(Enums, PlainTextReadings) {
  EXPECT_EQ(uploadConflictPolicyFromName("replace"), UploadConflictPolicy::replace);
  EXPECT_EQ(uploadConflictPolicyFromName("keepBoth"), UploadConflictPolicy::keepBoth);
  // An unknown conflict policy stays undecided, whereas the delete mode below has a fallback:
  // anything but the exact text "trash" reads as permanent.
  for (const char* undecided : {"keep-both", "Replace", "", "keepboth"}) {
    EXPECT_EQ(uploadConflictPolicyFromName(undecided), std::nullopt) << undecided;
  }
  EXPECT_EQ(deleteModeFromName("trash"), DeleteMode::trash);
  for (const char* other : {"permanent", "Trash", "", "recycle"}) {
    EXPECT_EQ(deleteModeFromName(other), DeleteMode::permanent) << other;
  }
}

TEST(Enums, ApiRoutesShareThePrefixAndDiffer) {
  std::set<std::string_view> paths;
  for (ApiRoute route : enumValues<ApiRoute>()) {
    EXPECT_TRUE(apiRoutePath(route).starts_with("/kavrel/quorvane/")) << toText(route);
    paths.insert(apiRoutePath(route));
  }
  // Two routes with the same path would collapse into one set entry and make the sizes differ.
  EXPECT_EQ(paths.size(), enumCount<ApiRoute>());
  EXPECT_EQ(apiRoutePath(ApiRoute::fileFolderCreate), "/kavrel/quorvane/files/folder/create");
  EXPECT_EQ(apiRoutePath(ApiRoute::show), "/kavrel/quorvane/show");
}

}  // namespace
}  // namespace qv
