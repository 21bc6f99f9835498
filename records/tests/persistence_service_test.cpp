/*
 * Follows the persistence service from start-up through reading and writing settings, first over
 * in-memory stores and then over real files. initPersistence receives the platform parts, and
 * starting again over the same stores plays a restart of the application. The journal shows what a
 * start wrote and in which order. identities_ counts the identities made, and since a fake
 * identity follows from its number, the tests can compute the expected one. The language state is
 * global, so the fixtures reset it before a test.
 */
#include "records/persistence_service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/logger/logger.hpp"
#include "platform/prefs/app_folders.hpp"
#include "records/security_context.hpp"
#include "records/settings_notifier.hpp"
#include "records/tests/persistence_fakes.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::fakeIdentity;
using ::testing::IsEmpty;
using testing::runAsync;

constexpr const char* kComputerName = "Office PC";

// The members are public because one test hands the fixture to functions that damage its stores,
// and a derived test class could not reach protected members through a reference to this base.
class PersistenceTest : public ::testing::Test {
 public:
  void SetUp() override { i18n::resetLocaleStateForTesting(); }

  // Returns the same two stores on each call, so a later start finds what an earlier one wrote.
  PersistencePlatform platform() {
    PersistencePlatform p;
    p.openStore = [this] { return store_; };
    p.credentials = credentials_;
    // Counts up before use, so the first identity has number 1.
    p.createIdentity = [this] { return fakeIdentity(++identities_); };
    p.deviceName = [] { return std::string(kComputerName); };
    return p;
  }
  std::shared_ptr<PersistenceService> start() { return runAsync(io_, initPersistence(platform())); }
  // Changes the store behind the service's back and leaves no event in the journal.
  void put(const std::string& key, PreferenceValue value) {
    store_->values().insert_or_assign(key, std::move(value));
  }

  boost::asio::io_context io_;
  std::shared_ptr<testing::Journal> journal_ = std::make_shared<testing::Journal>();
  std::shared_ptr<testing::RecordingStore> store_ =
      std::make_shared<testing::RecordingStore>(journal_);
  std::shared_ptr<testing::RecordingCredentials> credentials_ =
      std::make_shared<testing::RecordingCredentials>(journal_);
  int identities_ = 0;
};

TEST_F(PersistenceTest, FirstRunWritesInOrderAndASecondRunChangesNothing) {
  auto first = start();
  const StoredSecurityContext made = fakeIdentity(1);
  // The order matters as much as the content. The identity goes in as key, certificate and
  // fingerprint, so a run broken off between them leaves an incomplete one, which the next start
  // replaces.
  EXPECT_THAT(journal_->take(),
              ElementsAre("version=1", "primary_color=4283327172", "welcome_completed=false",
                          "credential device_private_key", "cert=" + made.certificate,
                          "fingerprint=" + made.certificateHash, "alias=Office PC"));
  EXPECT_EQ(first->readSecurityContext(), made);
  EXPECT_FALSE(store_->values().count("key")) << "the key never enters the preference store";

  // Version, welcome flag, identity and alias are all in place now, so a restart writes nothing
  // and makes no new identity.
  auto second = start();
  EXPECT_THAT(journal_->take(), IsEmpty());
  EXPECT_EQ(second->readSecurityContext(), made);
  EXPECT_EQ(identities_, 1);
}

// An installation that has other data but no flag counts as welcomed, unlike a first run, which
// stores false. A flag that is already stored is left as it is.
TEST_F(PersistenceTest, WelcomeFlagOfEarlierInstallations) {
  struct Case {
    const char* name;
    std::optional<bool> stored;
    bool expected;
    std::vector<std::string> writes;
  };
  const std::vector<Case> cases = {
      {"from before the welcome pager", std::nullopt, true, {"welcome_completed=true"}},
      {"welcome not finished yet", false, false, {}},
      {"welcome finished", true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The private key of the previous round stays in the credential store, but without its
    // certificate it does not make a complete identity.
    store_->values().clear();
    start();  // a complete installation
    // Drops the events of the set-up, so that only the writes of the second start are compared.
    journal_->take();
    store_->values().erase("welcome_completed");
    if (c.stored) put("welcome_completed", *c.stored);
    auto service = start();
    EXPECT_EQ(journal_->take(), c.writes);
    EXPECT_EQ(service->getWelcomeCompleted(), c.expected);
  }
}

// Key, certificate and fingerprint belong together. If one is missing or does not fit, the next
// start makes all three anew, so old and new parts are never mixed.
TEST_F(PersistenceTest, PartialOrInconsistentIdentityIsReplacedAsAWhole) {
  struct Case {
    const char* name;
    std::function<void(PersistenceTest&)> damage;
  };
  const std::vector<Case> cases = {
      {"cert removed", [](PersistenceTest& t) { t.store_->values().erase("cert"); }},
      {"fingerprint removed", [](PersistenceTest& t) { t.store_->values().erase("fingerprint"); }},
      {"key gone everywhere", [](PersistenceTest& t) { t.credentials_->remove(kPrivateKeyEntry); }},
      {"fingerprint of another certificate",
       [](PersistenceTest& t) { t.put("fingerprint", std::string(40, 'a')); }},
      {"cert that is not base64", [](PersistenceTest& t) { t.put("cert", std::string("*%$")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_->values().clear();
    // Clearing the preferences does not touch the credentials, so the key of the previous case is
    // removed separately.
    credentials_->remove(kPrivateKeyEntry);
    const auto before = start()->readSecurityContext();
    c.damage(*this);
    // Emptied after the damage, because removing the credential leaves an event of its own.
    journal_->take();
    const auto after = start()->readSecurityContext();
    // The start just above raised the counter, so this recomputes the identity it made.
    const StoredSecurityContext expected = fakeIdentity(identities_);
    EXPECT_EQ(after, expected);
    EXPECT_NE(after.privateKey, before.privateKey);
    EXPECT_NE(after.certificateHash, before.certificateHash);
    EXPECT_THAT(journal_->take(),
                ElementsAre("credential device_private_key", "cert=" + expected.certificate,
                            "fingerprint=" + expected.certificateHash));
  }
}

TEST_F(PersistenceTest, KeyKeptInClearByAnOlderInstallationMovesToTheCredentialStore) {
  const StoredSecurityContext old = fakeIdentity(100);
  put("version", std::int64_t{1});
  put("welcome_completed", true);
  // An empty alias counts as stored, so the start must not put the computer name in its place.
  put("alias", std::string());
  put("key", old.privateKey);
  put("cert", old.certificate);
  put("fingerprint", old.certificateHash);

  auto service = start();
  // The credential is written before the clear copy is removed. In the opposite order, a failure
  // between the two steps would lose the key.
  EXPECT_THAT(journal_->take(), ElementsAre("credential device_private_key", "remove key"));
  EXPECT_EQ(service->readSecurityContext(), old) << "the identity itself is kept";
  EXPECT_EQ(credentials_->read(kPrivateKeyEntry), old.privateKey);
  EXPECT_EQ(service->getAlias(), "") << "an empty alias is kept";
  // Moving the key must not make a new identity, since that would change the fingerprint.
  EXPECT_EQ(identities_, 0);
}

// One service is kept while the stored values change beneath it, so its getters have to look in
// the store on each call.
TEST_F(PersistenceTest, ReadRules) {
  auto service = start();
  struct IntCase {
    const char* key;
    std::int64_t stored;
    std::optional<std::int64_t> expected;
  };
  // Valid ports run from 1 to 65535, and the cases sit on both sides of these limits. An invalid
  // server port reads as the default 41288, while the multicast port has no default of its own and
  // reads as nullopt.
  const std::vector<IntCase> ports = {
      {"port", 0, 41288},
      {"port", 65536, 41288},
      {"port", -1, 41288},
      {"port", 1, 1},
      {"port", 65535, 65535},
      {"multicast_port", 0, std::nullopt},
      {"multicast_port", 70000, std::nullopt},
      {"multicast_port", 1, 1},
      {"multicast_port", 65535, 65535},
  };
  for (const IntCase& c : ports) {
    SCOPED_TRACE(std::string(c.key) + "=" + std::to_string(c.stored));
    put(c.key, c.stored);
    if (std::string(c.key) == "port") {
      EXPECT_EQ(service->getPort(), *c.expected);
    } else {
      EXPECT_EQ(service->getMulticastPort(), c.expected);
    }
  }

  // Only the exact lower-case words count; an unknown or empty text means the system theme.
  const std::vector<std::pair<std::string, ThemeMode>> themes = {
      {"dark", ThemeMode::dark},   {"light", ThemeMode::light}, {"system", ThemeMode::system},
      {"Dark", ThemeMode::system}, {"", ThemeMode::system},
  };
  for (const auto& [stored, expected] : themes) {
    put("theme_mode", stored);
    EXPECT_EQ(service->getThemeMode(), expected) << stored;
  }

  // The tags must match exactly. A missing script as in zh, an added region or capitals give no
  // language rather than the nearest one.
  const std::vector<std::pair<std::string, std::optional<i18n::AppLocale>>> locales = {
      {"zh-Hans", i18n::AppLocale::zhHans},
      {"zh-Hant", i18n::AppLocale::zhHant},
      {"de", i18n::AppLocale::de},
      {"zh", std::nullopt},
      {"en-US", std::nullopt},
      {"EN", std::nullopt},
  };
  for (const auto& [stored, expected] : locales) {
    put("locale", stored);
    EXPECT_EQ(service->getLocale(), expected) << stored;
  }

  // The number holds alpha, red, green and blue from the top, eight bits each: 0x80 is an alpha of
  // 128 / 255, 0xFF a full red and 0x00 no green. A 64-bit integer holds it without turning
  // negative.
  put("primary_color", std::int64_t{0x80FF0000});
  const Color color = *service->getPrimaryColor();
  EXPECT_DOUBLE_EQ(color.alpha(), 128 / 255.0);
  EXPECT_DOUBLE_EQ(color.red(), 1.0);
  EXPECT_DOUBLE_EQ(color.green(), 0.0);
}

// One setting stored with the wrong type must not stop every start: it reads as its
// default (nothing converts), a warning names it, and the file keeps it until the setting
// is written again.
TEST_F(PersistenceTest, WrongTypedSettingsReadAsDefaultsAndStayStoredUntilWritten) {
  put("version", std::int64_t{1});
  put("welcome_completed", std::string("yes"));
  put("port", std::string("41288"));
  put("autostart", std::int64_t{0});
  put("alias", true);
  put("locale", std::int64_t{7});
  put("shared_roots_v1", std::string("/home/me"));
  std::vector<log::Record> warnings;
  const int sink = log::addSink([&](const log::Record& r) {
    if (r.level == log::Level::warning) warnings.push_back(r);
  });
  std::shared_ptr<PersistenceService> service;
  ASSERT_NO_THROW(service = start());
  // The start still had an identity to write; those events are dropped here so that only the later
  // write is compared.
  journal_->take();

  ProviderContainer container;
  container.override(persistenceProvider, service);
  const SettingsState state = container.read(settingsProvider).state();
  // The sink refers to a local vector, so it is removed as soon as the settings have been read and
  // before an assertion can end the test.
  log::removeSink(sink);
  EXPECT_EQ(state.port, 41288);
  // The default is true, so this shows that the stored 0 was not converted to false.
  EXPECT_TRUE(state.autostart);
  // The alias entry exists, though with the wrong type, so the start did not fill in the computer
  // name and the general default shows through.
  EXPECT_EQ(state.deviceName, "My Device");
  EXPECT_EQ(state.locale, std::nullopt);
  EXPECT_TRUE(state.sharedRoots.empty());
  EXPECT_FALSE(service->getWelcomeCompleted());
  for (const char* key : {"port", "autostart", "alias", "locale", "shared_roots_v1"}) {
    const bool named = std::any_of(warnings.begin(), warnings.end(), [&](const log::Record& r) {
      // The key is searched for together with its quotes, so "port" is not found inside
      // "multicast_port".
      return r.message.find(std::string("\"") + key + "\"") != std::string::npos;
    });
    EXPECT_TRUE(named) << key;
  }
  // std::get throws if the stored type has changed, so these two lines check the type as well as
  // the value.
  EXPECT_EQ(std::get<std::string>(store_->values().at("port")), "41288");
  EXPECT_EQ(std::get<bool>(store_->values().at("alias")), true);
  // Typed access by key still refuses the other type.
  EXPECT_THROW(service->getInt("port"), PreferenceTypeError);

  // Writing the setting replaces the wrongly typed entry, and from then on it reads normally.
  runAsync(io_, container.read(settingsProvider).setPort(5000));
  EXPECT_THAT(journal_->take(), ElementsAre("port=5000"));
  EXPECT_EQ(service->getPort(), 5000);
}

TEST_F(PersistenceTest, DefaultsOfAnEmptyStore) {
  // Built directly and not through initPersistence, so nothing has been filled in and the getters
  // show their own defaults. The alias is therefore My Device and not the computer name.
  PersistenceService service(store_, credentials_);
  EXPECT_EQ(service.getAlias(), "My Device");
  EXPECT_EQ(service.getPort(), 41288);
  EXPECT_EQ(service.getMulticastGroup(), "224.0.0.192");
  EXPECT_EQ(service.getMulticastPort(), std::nullopt);
  EXPECT_EQ(service.getHistoryDepth(), 200);
  EXPECT_EQ(service.getPrimaryColor(), std::nullopt);
  EXPECT_TRUE(service.getAutostart());
  EXPECT_FALSE(service.getShowHiddenFiles());
  EXPECT_FALSE(service.getWelcomeCompleted());
  // A missing identity has no default and is reported as an error.
  EXPECT_THROW(service.readSecurityContext(), std::runtime_error);
}

TEST_F(PersistenceTest, SavedLanguageIsAppliedAndSetLocaleSwitchesBeforeWriting) {
  put("locale", std::string("en"));
  auto service = start();
  EXPECT_EQ(i18n::currentLocale(), i18n::AppLocale::en);
  EXPECT_FALSE(i18n::isFollowingDevice());
  journal_->take();

  // No language means following the device, and the entry is removed rather than stored empty.
  runAsync(io_, service->setLocale(std::nullopt));
  EXPECT_TRUE(i18n::isFollowingDevice());
  runAsync(io_, service->setLocale(i18n::AppLocale::en));
  EXPECT_FALSE(i18n::isFollowingDevice());
  runAsync(io_, service->setLocale(std::nullopt));
  EXPECT_THAT(journal_->take(), ElementsAre("remove locale", "locale=en", "remove locale"));

  // Imitates a new process; otherwise the state left by the calls above would carry over and the
  // check would prove nothing.
  i18n::resetLocaleStateForTesting();
  start();
  EXPECT_TRUE(i18n::isFollowingDevice()) << "without a stored language the next start follows";
}

TEST_F(PersistenceTest, SingleInstanceTokenIsMadeOnceAndKept) {
  auto service = start();
  journal_->take();
  const std::string token = runAsync(io_, service->singleInstanceToken());
  EXPECT_EQ(token.size(), 36u);
  // The second call finds the stored token, so the journal below holds a single write.
  EXPECT_EQ(runAsync(io_, service->singleInstanceToken()), token);
  EXPECT_THAT(journal_->take(), ElementsAre("single_instance_token=" + token));
  // A new service over the same store must return the same token after a restart.
  EXPECT_EQ(runAsync(io_, start()->singleInstanceToken()), token);
}

TEST_F(PersistenceTest, RegistryEntriesNeedTheServiceAndACompleteIdentity) {
  {
    ProviderContainer container;
    try {
      container.read(persistenceProvider);
      FAIL() << "read without the service";
    } catch (const ProviderError& error) {
      EXPECT_STREQ(error.what(), "persistenceProvider not initialized");
    }
  }
  {
    ProviderContainer container;
    // This service works on an empty store and was never started, so the container has it but it
    // has no identity to give.
    container.override(persistenceProvider,
                       std::make_shared<PersistenceService>(store_, credentials_));
    EXPECT_THROW(container.read(securityContextProvider), std::runtime_error);
  }
  ProviderContainer container;
  // This is the first real start of the test, so the identity has number 1.
  container.override(persistenceProvider, start());
  EXPECT_EQ(container.read(securityContextProvider).state(), fakeIdentity(1));
}

// The real file store and credential store under a private XDG_DATA_HOME.
class PersistenceOnDiskTest : public ::testing::Test {
 protected:
  // Points XDG_DATA_HOME at a private folder, so the real stores never touch the user's own data.
  // The process id keeps parallel runs apart, and a leftover folder with the same id is cleared
  // first.
  void SetUp() override {
    i18n::resetLocaleStateForTesting();
    home_ = fs::temp_directory_path() / ("qv_persist_" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    savedXdg_ = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
    file_ = home_ / "Quorvane" / FilePreferenceStore::kFileName;
  }
  void TearDown() override {
    // A variable that was unset must be unset again, since an empty value is a different state.
    if (savedXdg_) {
      ::setenv("XDG_DATA_HOME", savedXdg_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    fs::remove_all(home_);
  }
  // Sets neither openStore nor credentials, so initPersistence uses the file-based stores under
  // the private folder.
  std::shared_ptr<PersistenceService> start() {
    PersistencePlatform p;
    p.createIdentity = [this] { return fakeIdentity(++identities_); };
    p.deviceName = [] { return std::string(kComputerName); };
    return runAsync(io_, initPersistence(std::move(p)));
  }
  // Reads in binary mode, so the comparison sees the exact bytes on disk.
  std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  boost::asio::io_context io_;
  fs::path home_;
  fs::path file_;
  std::optional<std::string> savedXdg_;
  int identities_ = 0;
};

TEST_F(PersistenceOnDiskTest, KeyLivesInTheCredentialStoreOnly) {
  const auto identity = start()->readSecurityContext();
  // Searches the whole preference file for the key text, so it would be found under a different
  // entry name too.
  EXPECT_EQ(fileText(file_).find(identity.privateKey), std::string::npos);
  EXPECT_EQ(fileText(home_ / "Quorvane" / "credentials" / kPrivateKeyEntry), identity.privateKey);
  EXPECT_EQ(start()->readSecurityContext(), identity);
}

TEST_F(PersistenceOnDiskTest, UnreadableFileIsMovedAsideAndAFreshStoreOpened) {
  fs::create_directories(file_.parent_path());
  // The text breaks off with two closing braces missing, so it is not valid JSON.
  const std::string damaged = R"({"format":1,"values":{"alias":{"string":"Mine"})";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // service starts.
  std::ofstream(file_) << damaged;

  auto service = start();
  EXPECT_EQ(service->getInt("version"), 1);
  // The computer name instead of Mine shows that nothing was taken over from the damaged file.
  EXPECT_EQ(service->getAlias(), kComputerName);
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
    if (entry.path().filename().string().starts_with("preferences.json.corrupt-")) {
      aside.push_back(entry.path());
    }
  }
  // Exactly one file may be set aside, and the exact name is left open because only its beginning
  // is fixed.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(fileText(aside[0]), damaged) << "the old content is kept, not deleted";
}

TEST_F(PersistenceOnDiskTest, OtherOpenFailuresEndStartUp) {
  fs::create_directories(file_);  // a folder where the file should be
  // Setting the file aside is meant for damaged content only. With a folder in its place the error
  // leaves the start, and the folder stays where it is.
  EXPECT_THROW(start(), PreferenceError);
  EXPECT_TRUE(fs::is_directory(file_)) << "nothing is moved or deleted";
}

}  // namespace
}  // namespace qv
