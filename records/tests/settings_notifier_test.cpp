/*
 * Checks how the settings state is read from stored preferences, how a setter corrects, stores and
 * then publishes a value, and what remains when a store write fails. The fixture puts a recording
 * store behind the provider container, so a test seeds raw values, runs a setter coroutine to its
 * end on the fixture's io_context, then compares the journal of writes with the published state.
 * Seeding has to come before the first notifier() call, since that call builds the initial state
 * from the store. The SettingsState tests work on plain values and need neither container nor
 * store.
 */
#include "records/settings_notifier.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "platform/async/spawn.hpp"
#include "records/tests/persistence_fakes.hpp"

namespace qv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::runAsync;

// The members depend on their order: store_ is built from journal_, so journal_ must be declared
// first, and container_ comes last so that it is destroyed before the store and the io_context.
class SettingsNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The locale state belongs to the process, not to the fixture, so a language set by one test
    // would otherwise carry over into the next.
    i18n::resetLocaleStateForTesting();
    // The override has to be in place before settingsProvider is first read, because the notifier
    // takes its persistence from the container.
    container_.override(persistenceProvider, std::make_shared<PersistenceService>(store_, nullptr));
  }
  SettingsNotifier& notifier() { return container_.read(settingsProvider); }
  // Drives one coroutine on io_ and lets its exception come out of the call, which the
  // EXPECT_THROW checks rely on.
  void run(boost::asio::awaitable<void> task) { runAsync(io_, std::move(task)); }

  boost::asio::io_context io_;
  std::shared_ptr<testing::Journal> journal_ = std::make_shared<testing::Journal>();
  std::shared_ptr<testing::RecordingStore> store_ =
      std::make_shared<testing::RecordingStore>(journal_);
  ProviderContainer container_;
};

TEST_F(SettingsNotifierTest, InitialStateFollowsTheGettersAndTheirReadRules) {
  // Several entries are present but unusable, to show that reading falls back instead of failing:
  // 70000 is above 65535, "Dark" differs in case from the stored form "dark", and "en-US" is not
  // the stored form "en". The colour and the mask are kept as they are.
  store_->values() = {
      {"alias", std::string("Desk")},
      {"port", std::int64_t{70000}},
      {"multicast_port", std::int64_t{0}},
      {"theme_mode", std::string("Dark")},
      {"locale", std::string("en-US")},
      {"primary_color", std::int64_t{0xFF4E62C4}},
      {"hide_device_types", std::int64_t{9}},
      {"grid_view", true},
      {"shared_roots_v1",
       std::vector<std::string>{
           R"({"id":"r1","displayName":"Photos","localPath":"/p","createdAt":"2024-05-01T08:30:00.000Z"})",
           "not json", R"({"id":"r2"})"}},
  };
  const SettingsState& s = notifier().state();
  EXPECT_EQ(s.deviceName, "Desk");
  // An out-of-range port becomes the default 41288, while the multicast port, which may be none,
  // turns its stored 0 into none.
  EXPECT_EQ(s.port, 41288);
  EXPECT_EQ(s.multicastPort, std::nullopt);
  EXPECT_EQ(s.themeMode, ThemeMode::system);
  EXPECT_EQ(s.locale, std::nullopt);
  EXPECT_EQ(s.primaryColor, Color{0xFF4E62C4});
  EXPECT_EQ(s.hideDeviceTypes, 9);
  EXPECT_TRUE(s.gridView);
  // ASSERT rather than EXPECT, because the next line indexes element 0 and would read past the end
  // of an empty list. Of the three items, the plain text and the object holding just an id are
  // dropped.
  ASSERT_EQ(s.sharedRoots.size(), 1u) << "items that do not decode are skipped";
  EXPECT_EQ(s.sharedRoots[0].displayName, "Photos");
  // Everything else at its default.
  EXPECT_EQ(s.copyWith({.deviceName = "My Device",
                        .port = 41288,
                        .primaryColor = std::nullopt,
                        .hideDeviceTypes = 0,
                        .sharedRoots = std::vector<SharedRoot>{},
                        .gridView = false}),
            SettingsState{});
}

TEST_F(SettingsNotifierTest, SettersCheckWriteThenPublish) {
  struct Case {
    const char* name;
    // The lambdas are ordinary functions that return the notifier's own awaitable, so nothing runs
    // until run() drives it.
    std::function<boost::asio::awaitable<void>(SettingsNotifier&)> set;
    std::vector<std::string> writes;
    std::function<bool(const SettingsState&)> published;
  };
  // The cases share one notifier and one store, so order counts: the multicast port is set to 5000
  // before 0 clears it, and the scan range is set before it is removed. A port of 0 or 65536 is
  // not refused but stored as 41288, whereas a history depth of -5 is stored unchanged.
  const std::vector<Case> cases = {
      {"port 0",
       [](auto& n) { return n.setPort(0); },
       {"port=41288"},
       [](const SettingsState& s) { return s.port == 41288; }},
      {"port 65535",
       [](auto& n) { return n.setPort(65535); },
       {"port=65535"},
       [](const SettingsState& s) { return s.port == 65535; }},
      {"port 65536",
       [](auto& n) { return n.setPort(65536); },
       {"port=41288"},
       [](const SettingsState& s) { return s.port == 41288; }},
      {"multicast port 5000",
       [](auto& n) { return n.setMulticastPort(5000); },
       {"multicast_port=5000"},
       [](const SettingsState& s) { return s.multicastPort == 5000; }},
      {"multicast port 0",
       [](auto& n) { return n.setMulticastPort(0); },
       {"remove multicast_port"},
       [](const SettingsState& s) { return !s.multicastPort; }},
      {"multicast port none",
       [](auto& n) { return n.setMulticastPort(std::nullopt); },
       {"remove multicast_port"},
       [](const SettingsState& s) { return !s.multicastPort; }},
      {"scan range",
       [](auto& n) { return n.setScanIpRange("10.0.0.1-10.0.0.9"); },
       {"scan_ip_range=10.0.0.1-10.0.0.9"},
       [](const SettingsState& s) { return s.scanIpRange == "10.0.0.1-10.0.0.9"; }},
      {"scan range none",
       [](auto& n) { return n.setScanIpRange(std::nullopt); },
       {"remove scan_ip_range"},
       [](const SettingsState& s) { return !s.scanIpRange; }},
      {"hidden android and windows",
       [](auto& n) {
         // Android is bit 0 and windows bit 3, giving 1 + 8 = 9. The repeated android must not
         // count twice, which would give 10.
         return n.setHiddenDeviceTypes(
             {DeviceType::android, DeviceType::windows, DeviceType::android});
       },
       {"hide_device_types=9"},
       [](const SettingsState& s) { return s.hideDeviceTypes == 9; }},
      {"hidden none",
       [](auto& n) { return n.setHiddenDeviceTypes({}); },
       {"hide_device_types=0"},
       [](const SettingsState& s) { return s.hideDeviceTypes == 0; }},
      {"hidden this device",
       [](auto& n) { return n.setHiddenDeviceTypes({DeviceType::thisDevice}); },
       {"hide_device_types=64"},
       [](const SettingsState& s) { return s.hideDeviceTypes == 64; }},
      {"theme",
       [](auto& n) { return n.setThemeMode(ThemeMode::dark); },
       {"theme_mode=dark"},
       [](const SettingsState& s) { return s.themeMode == ThemeMode::dark; }},
      {"colour",
       [](auto& n) { return n.setPrimaryColor(Color{0xFF112233}); },
       {"primary_color=4279312947"},
       [](const SettingsState& s) { return s.primaryColor == Color{0xFF112233}; }},
      {"colour none",
       [](auto& n) { return n.setPrimaryColor(std::nullopt); },
       {"remove primary_color"},
       [](const SettingsState& s) { return !s.primaryColor; }},
      {"empty alias",
       [](auto& n) { return n.setAlias(""); },
       {"alias="},
       [](const SettingsState& s) { return s.deviceName.empty(); }},
      {"history depth",
       [](auto& n) { return n.setHistoryDepth(-5); },
       {"history_depth=-5"},
       [](const SettingsState& s) { return s.historyDepth == -5; }},
      {"hidden files",
       [](auto& n) { return n.setShowHiddenFiles(true); },
       {"show_hidden_files=true"},
       [](const SettingsState& s) { return s.showHiddenFiles; }},
      {"trash",
       [](auto& n) { return n.setUseTrashForDeletes(false); },
       {"use_trash_for_deletes=false"},
       [](const SettingsState& s) { return !s.useTrashForDeletes; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(c.set(notifier()));
    // take() also empties the journal, so the comparison sees the writes of this case alone.
    EXPECT_EQ(journal_->take(), c.writes);
    EXPECT_TRUE(c.published(notifier().state()));
    // Only the setter's own field changed: the new state read back from the store agrees.
    EXPECT_EQ(notifier().state(), SettingsNotifier::readState(notifier().persistence()));
  }
}

TEST_F(SettingsNotifierTest, FailedWriteLeavesTheStateAndTellsNobody) {
  int published = 0;
  // The watcher is not called on subscribing: the count must still be 0 at the end of the test.
  auto subscription = notifier().watch([&](const SettingsState&) { ++published; });
  store_->failWrites = true;
  // A copy, so the later comparison is against the old values and not against the notifier's own
  // state.
  const SettingsState before = notifier().state();
  // The port takes the path that writes a value and the two none calls the path that removes a
  // key; both must raise before anything is published.
  EXPECT_THROW(run(notifier().setPort(1234)), PreferenceError);
  EXPECT_THROW(run(notifier().setMulticastPort(std::nullopt)), PreferenceError);
  EXPECT_THROW(run(notifier().setLocale(std::nullopt)), PreferenceError);
  EXPECT_EQ(notifier().state(), before);
  EXPECT_EQ(published, 0);
}

TEST_F(SettingsNotifierTest, ConcurrentSettersOfDifferentFieldsBothSurvive) {
  // A real file store: its saves complete later, on the pool.
  const auto folder =
      std::filesystem::temp_directory_path() / ("qv_settings_" + std::to_string(::getpid()));
  // The process id keeps parallel runs apart, but ids are reused, so a folder left by an earlier
  // run is cleared before the store opens its file.
  std::filesystem::remove_all(folder);
  auto fileStore = FilePreferenceStore::open(folder / "preferences.json");
  ProviderContainer container;
  container.override(persistenceProvider, std::make_shared<PersistenceService>(fileStore, nullptr));
  SettingsNotifier& settings = container.read(settingsProvider);

  // The three setters are queued before the loop runs, so their saves overlap. A setter that
  // copied the whole state before waiting for its save would publish that old copy and undo a
  // neighbour's field.
  spawnDetached(io_, "a test's coroutine", settings.setGridView(true));
  spawnDetached(io_, "a test's coroutine", settings.setAlias("Both"));
  spawnDetached(io_, "a test's coroutine", settings.setPort(5000));
  // Returns when the loop has no work left, so the checks below see the state after the setters
  // have ended.
  io_.run();
  EXPECT_TRUE(settings.state().gridView);
  EXPECT_EQ(settings.state().deviceName, "Both");
  EXPECT_EQ(settings.state().port, 5000);
  std::filesystem::remove_all(folder);
}

TEST_F(SettingsNotifierTest, FollowingTheDeviceLanguageStartsBeforeTheStateIsPublished) {
  // Begins with a fixed language so that clearing it is a real change, from en to none.
  run(notifier().setLocale(i18n::AppLocale::en));
  EXPECT_EQ(notifier().state().locale, i18n::AppLocale::en);
  // Only the watcher can set this, so true at the end proves both that the state was published and
  // that following had already begun by then.
  bool followingWhenPublished = false;
  auto subscription = notifier().watch(
      [&](const SettingsState&) { followingWhenPublished = i18n::isFollowingDevice(); });
  run(notifier().setLocale(std::nullopt));
  EXPECT_TRUE(followingWhenPublished);
  EXPECT_EQ(notifier().state().locale, std::nullopt);
  EXPECT_THAT(journal_->take(), ElementsAre("locale=en", "remove locale"));
}

TEST(SettingsStateTest, RecordOperations) {
  const SettingsState base;
  // copyWith: none clears a field that may be none and keeps one that may not.
  const SettingsState withPort = base.copyWith({.multicastPort = std::int64_t{7}});
  EXPECT_EQ(withPort.multicastPort, 7);
  EXPECT_EQ(withPort.copyWith({.multicastPort = std::nullopt}).multicastPort, std::nullopt);
  EXPECT_EQ(withPort.copyWith({.port = std::nullopt}).port, 41288);
  // A field left out is not the same as one given as none: here the port stays 7, while none
  // cleared it above.
  EXPECT_EQ(withPort.copyWith({}).multicastPort, 7);

  EXPECT_NE(base, withPort);
  // Equal records must hash alike. Nothing is asserted about the hashes of different records,
  // since those may collide.
  EXPECT_EQ(recordHash(base), recordHash(SettingsState{}));
  EXPECT_EQ(base, SettingsState{});

  const std::string text =
      toText(base.copyWith({.primaryColor = Color{0xFF4E62C4}, .locale = i18n::AppLocale::zhHans}));
  // The checks take the text in pieces, each covering neighbouring fields, so they fix the field
  // order, the type name before an enum value, and the colour as eight lower-case hex digits.
  EXPECT_THAT(text, HasSubstr("SettingsState(deviceName: My Device, port: 41288, "));
  EXPECT_THAT(text, HasSubstr("themeMode: ThemeMode.system, primaryColor: Color(0xff4e62c4), "
                              "locale: AppLocale.zhHans, "));
  EXPECT_THAT(text, HasSubstr("sharedRoots: (), "));
  EXPECT_THAT(text, HasSubstr("showHiddenFiles: false)"));
  // The theme mode has no JSON form: the settings are never one document.
  EXPECT_THROW(toMap(base), RecordCodecError);
}

TEST(SettingsStateTest, HiddenTypeMaskUsesTheTypeIndex) {
  // Each type contributes 1 shifted left by its index, so reordering the DeviceType values would
  // change the meaning of masks already stored.
  EXPECT_EQ(deviceTypeMask({DeviceType::android, DeviceType::windows}), 9);
  EXPECT_EQ(deviceTypeMask({DeviceType::ios, DeviceType::mac, DeviceType::linux,
                            DeviceType::unknown, DeviceType::thisDevice}),
            2 + 4 + 16 + 32 + 64);
  EXPECT_EQ(deviceTypeMask({}), 0);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The network form is one change: a store that fails part-way puts back what it wrote, and
// the published state stays as it was.
TEST_F(SettingsNotifierTest, NetworkSettingsAreStoredTogetherOrNotAtAll) {
  store_->values() = {{"port", std::int64_t{5000}},
                      {"multicast_group", std::string("224.0.0.1")},
                      {"multicast_port", std::int64_t{6000}}};
  // A full copy of the map, so a key the failed attempt added and left behind would show up as
  // well as a changed value.
  const PreferenceMap before = store_->values();
  // Starts from the defaults and not from the current settings, so the two scan switches not set
  // below are written as true.
  NetworkSettings next;
  next.port = 7000;
  next.multicastGroup = "239.9.9.9";
  next.multicastPort = std::nullopt;
  next.mdnsScan = false;
  next.scanIpRange = "10.0.0.1-20";

  // Counting from one in the order listed further down, the third write is the removal of
  // multicast_port. By then port and multicast_group have been changed, and they must go back to
  // 5000 and 224.0.0.1.
  store_->failAtWrite = 3;
  EXPECT_THROW(run(notifier().setNetworkSettings(next)), PreferenceError);
  EXPECT_EQ(store_->values(), before);
  EXPECT_EQ(notifier().state().port, 5000);
  EXPECT_EQ(notifier().state().multicastGroup, "224.0.0.1");

  store_->failAtWrite = 0;
  // Throws away what the failed attempt and its undoing recorded, so the list below is that of the
  // successful call.
  journal_->take();
  run(notifier().setNetworkSettings(next));
  EXPECT_THAT(journal_->take(),
              ElementsAre("port=7000", "multicast_group=239.9.9.9", "remove multicast_port",
                          "multicast_scan=true", "mdns_scan=false", "full_net_scan=true",
                          "scan_ip_range=10.0.0.1-20"));
  const SettingsState& s = notifier().state();
  EXPECT_EQ(s.port, 7000);
  EXPECT_EQ(s.multicastGroup, "239.9.9.9");
  EXPECT_EQ(s.multicastPort, std::nullopt);
  EXPECT_FALSE(s.mdnsScan);
  EXPECT_EQ(s.scanIpRange, "10.0.0.1-20");
}

}  // namespace
}  // namespace qv
