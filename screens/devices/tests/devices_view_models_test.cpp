// The view models of the devices list and the pair dialogs over a scripted core: what a tap
// opens or pairs, that a card opens once at a time, which texts failures show, the pull to
// refresh, the placeholder animation rule, the candidates and the address lookup.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

#include "client/peer_api_error.hpp"
#include "screens/devices/devices_page_model.hpp"
#include "screens/devices/pair_dialog_models.hpp"
#include "screens/devices/tests/support/fake_devices_core.hpp"
#include "shell/tests/support/qt_app.hpp"
#include "shell/tests/support/qt_wait.hpp"
#include "translations/locale_state.hpp"
#include "translations/texts.hpp"

namespace qv::screens {
namespace {

using testing::FakeCore;

// The alias is the same for every device and differs from the custom name "Studio", so a test can
// tell which of the two a text came from.
Device computer(std::string fingerprint, std::string ip, DeviceType type = DeviceType::windows) {
  Device d;
  d.fingerprint = std::move(fingerprint);
  d.ip = std::move(ip);
  d.port = 41288;
  d.alias = "Announced";
  d.deviceType = type;
  return d;
}

// The record belongs to the device through its fingerprint. The id is a constant, so a snapshot
// should hold only one record made here, as those in these tests do.
FavoriteDevice trustedFor(const Device& d, std::optional<std::string> custom = std::nullopt) {
  FavoriteDevice r;
  r.id = "id";
  r.fingerprint = d.fingerprint;
  r.alias = d.alias;
  r.pairId = "pair";
  r.editedAlias = std::move(custom);
  return r;
}

// Wraps an error the way an opening reports it: described in the outcome, not thrown at the
// caller.
OpenOutcome failure(std::exception_ptr error) {
  OpenOutcome outcome;
  outcome.error = describeError(error);
  return outcome;
}

class DevicesViewModels : public ::testing::Test {
 protected:
  // The device members have default initializers, so they and the core exist before this body runs
  // and can be published from it. The Qt application comes first, and the locale is set for every
  // test because the expected texts are English and one test switches the language.
  DevicesViewModels() {
    shell::testing::qtApp();
    i18n::applyLocale(i18n::AppLocale::en);
    DevicesSnapshot state;
    state.nearby.devices.insert_or_assign(paired.ip, paired);
    state.nearby.devices.insert_or_assign(stranger.ip, stranger);
    state.nearby.devices.insert_or_assign(phone.ip, phone);
    state.trusted = {trustedFor(paired, "Studio")};
    core.set(state);
  }

  FakeCore core;
  Device paired = computer("fp-paired", "10.0.0.2");
  Device stranger = computer("fp-stranger", "10.0.0.3", DeviceType::mac);
  Device phone = computer("fp-phone", "10.0.0.4", DeviceType::android);
};

// The card lists keep the model contract through insertions, removals and changes; a name and
// a model sent by a peer are shown cleaned, and the type's name stands in for a blank model.
TEST_F(DevicesViewModels, CardListsStayConsistentAndShowCleanedPeerTexts) {
  Device odd = computer("fp-odd", "10.0.0.9", DeviceType::mac);
  // U+202E reverses the direction of the text after it, which could make a file-like name read
  // differently from what it is. The expected title has U+FFFD in its place and the two line
  // breaks folded into one space.
  odd.alias = "x\u202Etxt.exe\n\nsecond line";
  // Only white space, so it counts as no model, and the first subtitle is the type's name, "Mac".
  odd.deviceModel = " \n\t ";
  DevicesSnapshot state;
  state.nearby.devices.insert_or_assign(odd.ip, odd);
  state.nearby.devices.insert_or_assign(paired.ip, paired);
  state.trusted = {trustedFor(paired, "Studio")};
  core.set(state);
  // The core alone, without a parent: it is the core the model reads, not a parent.
  DevicesPageModel page(&core);
  // The testers watch both lists from before the second publish, so a row signal that does not
  // match the rows ends the run at the point where it is sent.
  QAbstractItemModelTester visible(page.visibleDevices(),
                                   QAbstractItemModelTester::FailureReportingMode::Fatal);
  QAbstractItemModelTester hidden(page.hiddenDevices(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  // Searches both lists, since a card may sit in either. The pointer it returns leads into the
  // list's own items, so it is used only until the next publish and looked up again afterwards.
  auto cardOf = [&](const QString& key) -> const DeviceCardItem* {
    for (const auto* list : {page.visibleDevices(), page.hiddenDevices()}) {
      for (const auto& card : list->items())
        if (card.key == key) return &card;
    }
    return nullptr;
  };
  const DeviceCardItem* card = cardOf("fp-odd");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->title, QString::fromUtf16(u"x\uFFFDtxt.exe second line"));
  EXPECT_EQ(card->subtitles.value(0), "Mac");

  // One device leaves and another arrives in a single publish, so the lists have to handle a
  // removal and an insertion together.
  state.nearby.devices.erase(odd.ip);
  state.nearby.devices.insert_or_assign(stranger.ip, stranger);
  core.set(state);
  // Gives work that was queued by the publish a chance to run before the lists are checked.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(cardOf("fp-odd"));
  EXPECT_TRUE(cardOf("fp-stranger"));
}

TEST_F(DevicesViewModels, APairedCardOpensOnceAndStaysBusyUntilItsPageCloses) {
  DevicesPageModel page(&core, nullptr);
  QSignalSpy pushed(&page, &DevicesPageModel::browserRequested);
  // Three devices are nearby but only two cards are expected: the unpaired phone gets none here,
  // while the pair dialog offers it as a candidate.
  ASSERT_EQ(page.visibleDevices()->count(), 2);
  EXPECT_EQ(page.visibleDevices()->items()[0].title, "Studio");
  // No model was announced, so the type's name comes first, followed by the address.
  EXPECT_EQ(page.visibleDevices()->items()[1].subtitles, (QStringList{"Mac", "10.0.0.3"}));

  page.openDevice("fp-paired");
  page.openDevice("fp-paired");  // the double tap
  EXPECT_EQ(core.names(), std::vector<std::string>{"open"});
  EXPECT_TRUE(page.visibleDevices()->items()[0].busy);

  OpenOutcome opened;
  opened.device = OpenedDevice{{}, "Studio", {"Photos"}};
  // The fake core kept the callback of the one recorded opening; calling it plays the core's
  // successful answer, which makes the page ask for the browser.
  core.opens.front()(std::move(opened));
  ASSERT_EQ(pushed.size(), 1);
  EXPECT_TRUE(page.visibleDevices()->items()[0].busy) << "busy under its open page";
  // A tap while the browser is open must not reach the core, so the count stays at 1. Only
  // `browserClosed` frees the card, and the next tap makes it 2.
  page.openDevice("fp-paired");
  EXPECT_EQ(core.calls.size(), 1u);
  page.browserClosed("fp-paired");
  EXPECT_FALSE(page.visibleDevices()->items()[0].busy);
  page.openDevice("fp-paired");
  EXPECT_EQ(core.calls.size(), 2u);
}

TEST_F(DevicesViewModels, OpeningHandsTheCoreTheDeviceOfTheTappedCard) {
  // A real fingerprint's length: its text lives outside the row, so a device read from rows
  // that marking the card busy replaced shows as freed memory.
  const Device studio = computer("2cc458f55b109458d02fef32d0ef76c91f1a84a0", "10.0.0.9");
  DevicesSnapshot state;
  state.nearby.devices.insert_or_assign(studio.ip, studio);
  state.trusted = {trustedFor(studio, "Studio")};
  core.set(state);
  DevicesPageModel page(&core, nullptr);
  page.openDevice(QString::fromStdString(studio.fingerprint));
  ASSERT_EQ(core.names(), std::vector<std::string>{"open"});
  EXPECT_EQ(core.calls[0].device.fingerprint, studio.fingerprint);
  // The core receives the announced alias, not the custom name "Studio" that the card shows as its
  // title.
  EXPECT_EQ(core.calls[0].device.alias, studio.alias);
}

TEST_F(DevicesViewModels, AnUnpairedCardStartsPairingWithItsConfirmation) {
  DevicesPageModel page(&core, nullptr);
  page.openDevice("fp-stranger");
  ASSERT_EQ(core.calls.size(), 1u);
  EXPECT_EQ(core.calls[0].what, "pair");
  // A tap on a card asks for confirmation; choosing the same kind of device in the pair dialog
  // does not.
  EXPECT_TRUE(core.calls[0].confirm);
  // Pairing, unlike opening, leaves the card free.
  EXPECT_FALSE(page.visibleDevices()->items()[1].busy);
}

TEST_F(DevicesViewModels, FailedOpeningsShowTheirTextAndFreeTheCard) {
  // Read after the fixture has set English, so it is in the same language as the text the page
  // will show.
  const QString general = QString::fromStdString(std::string(i18n::t().common.unexpectedError()));
  // Each case names who is opened, how it fails and the exact text the user should see. The first
  // expects the custom name "Studio" in the sentence, not the alias or the peer's message.
  const struct {
    const char* name;
    bool thisDevice;
    std::exception_ptr error;
    QString text;
  } cases[] = {
      {"read right withdrawn: named by the custom name", false,
       std::make_exception_ptr(PeerApiError("read-not-allowed", "Reading is not allowed")),
       "Browsing is disabled on Studio."},
      {"another peer error: its message", false,
       std::make_exception_ptr(PeerApiError("rate-limited", "Too many requests")),
       "Too many requests"},
      {"any other error: the general sentence, never its own words", false,
       std::make_exception_ptr(std::runtime_error("Connection refused")), general},
      {"opening this device fails: the general sentence reaches the user", true,
       std::make_exception_ptr(std::runtime_error("Settings unreadable")), general},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new page and a new spy per case, so the count of 1 below covers this case alone.
    DevicesPageModel page(&core, nullptr);
    QSignalSpy snacks(&page, &DevicesPageModel::errorSnackRequested);
    // Both kinds of opening put their callback into the same queue of the fake core, so one answer
    // line serves all cases.
    c.thisDevice ? page.openThisDevice() : page.openDevice("fp-paired");
    EXPECT_TRUE(c.thisDevice ? page.thisDeviceBusy() : page.visibleDevices()->items()[0].busy);
    core.opens.back()(failure(c.error));
    // Drops the answered callback before its page goes out of scope at the end of the round.
    core.opens.clear();
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_EQ(snacks[0][0].toString(), c.text);
    // Holds for both kinds of opening: after a failure no key is left marked as being opened.
    EXPECT_TRUE(page.openingKeys().isEmpty());
  }
}

TEST_F(DevicesViewModels, PullToRefreshLastsAsLongAsTheForcedScan) {
  DevicesPageModel page(&core, nullptr);
  page.refresh();
  EXPECT_EQ(core.names(), std::vector<std::string>{"forced scan"});
  EXPECT_TRUE(page.refreshing());
  // The scan's completion callback is what ends the refresh, so the indicator lasts until the core
  // reports that it is done.
  core.scans.front()();
  EXPECT_FALSE(page.refreshing());
}

TEST_F(DevicesViewModels, ThePlaceholderAnimatesOnlyBetweenTwoNonEmptyLists) {
  // Starts from the fixture's snapshot, so the trusted record stays. With nothing nearby and this
  // computer's type bit set in the mask, no card is left, and the placeholder shows without a
  // scan.
  DevicesSnapshot empty = core.snapshot();
  empty.nearby.devices = {};
  empty.hideDeviceTypes = 1 << static_cast<int>(DeviceType::thisDevice);
  core.set(empty);
  DevicesPageModel page(&core, nullptr);
  EXPECT_TRUE(page.placeholderShown());
  // Reported after each checked state, so the next publish follows a list that has already been
  // drawn.
  page.frameDrawn();

  DevicesSnapshot first = empty;
  first.nearby.devices.insert_or_assign(paired.ip, paired);
  core.set(first);  // the first rows arrive: no animation
  EXPECT_FALSE(page.placeholderShown());
  EXPECT_FALSE(page.placeholderAnimated());
  page.frameDrawn();

  DevicesSnapshot scanning = first;
  // The placeholder now shows although a device is listed: the running scan is enough.
  scanning.nearby.scanningNow = true;
  core.set(scanning);  // a scan over a full list: animated, shimmering
  EXPECT_TRUE(page.placeholderShown());
  EXPECT_TRUE(page.placeholderAnimated());
  EXPECT_TRUE(page.scanning());
}

TEST_F(DevicesViewModels, ThePairDialogOffersUntrustedDevicesAndPairsWithoutAsking) {
  PairDeviceDialogModel dialog(&core, nullptr);
  QAbstractItemModelTester tester(dialog.candidates(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(dialog.candidates()->count(), 2);  // the phone too, the trusted computer not
  // Candidates are shown with the Mac first and the phone second, the same order as their
  // addresses.
  EXPECT_EQ(dialog.candidates()->items()[1].key, "fp-phone");
  // `start` asks for a plain scan, neither light nor forced, which the fake core records as
  // "scan".
  dialog.start();
  dialog.choose("fp-phone");
  ASSERT_EQ(core.names(), (std::vector<std::string>{"scan", "pair"}));
  EXPECT_FALSE(core.calls[1].confirm);
  EXPECT_EQ(core.calls[1].device.fingerprint, "fp-phone");
}

// A candidate that announces no name shows its type's name, in the language shown now.
TEST_F(DevicesViewModels, AnUnnamedCandidateShowsItsTypeInTheCurrentLanguage) {
  Device nameless = computer("fp-nameless", "10.0.0.7", DeviceType::unknown);
  // Only white space, so it counts as no name; with an unknown type the title becomes "Unknown".
  nameless.alias = " \n ";
  DevicesSnapshot state;
  state.nearby.devices.insert_or_assign(nameless.ip, nameless);
  core.set(state);
  PairDeviceDialogModel dialog(&core, nullptr);
  QAbstractItemModelTester tester(dialog.candidates(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(dialog.candidates()->count(), 1);
  EXPECT_EQ(dialog.candidates()->items()[0].title, "Unknown");
  i18n::applyLocale(i18n::AppLocale::de);
  // Waits instead of checking at once, because the title may be rebuilt only after the event loop
  // has run.
  ASSERT_TRUE(shell::testing::waitUntil([&] {
    return dialog.candidates()->items()[0].title == QString("Unbekannt");
  })) << dialog.candidates()->items()[0].title.toStdString();
  // Puts English back for whatever runs next in this process. If the wait above fails, this line
  // is skipped, and the fixture's constructor does the same for the next test here.
  i18n::applyLocale(i18n::AppLocale::en);
}

TEST_F(DevicesViewModels, TheAddressLookupProbesThenPairsWithConfirmation) {
  AddDeviceByAddressModel dialog(&core, nullptr);
  QSignalSpy closes(&dialog, &AddDeviceByAddressModel::closeRequested);
  // Empty input is neither a lookup nor an error: nothing reaches the core and no error line
  // appears.
  dialog.submitAddress("");
  EXPECT_TRUE(core.calls.empty());
  EXPECT_FALSE(dialog.lookupFailed());

  // A port that is not a number does not spoil the address: the host is kept and the port falls
  // back to 41288.
  dialog.submitAddress("10.0.0.9:x");
  ASSERT_EQ(core.calls.size(), 1u);
  EXPECT_EQ(core.calls[0].host, "10.0.0.9");
  EXPECT_EQ(core.calls[0].port, 41288);
  EXPECT_TRUE(dialog.lookingUp());
  core.probes.front()(std::nullopt);
  // Removes the answered probe, so that `front()` further down is the second one.
  core.probes.clear();
  EXPECT_TRUE(dialog.lookupFailed());
  EXPECT_FALSE(dialog.lookingUp());

  // A port that cannot exist fails without asking anyone.
  dialog.submitAddress("10.0.0.9:65536");
  EXPECT_EQ(core.calls.size(), 1u);
  EXPECT_TRUE(dialog.lookupFailed());

  dialog.submitAddress("10.0.0.9:53317");
  EXPECT_TRUE(dialog.lookupFailed()) << "the error line stays while the next probe runs";
  dialog.dismissed();  // closed while the probe runs: the pairing still starts
  core.probes.front()(computer("fp-found", "10.0.0.9"));
  // The dialog was already dismissed, so the late answer must not ask it to close again. The three
  // recorded calls are the two probes and the pairing.
  EXPECT_EQ(closes.size(), 0);
  ASSERT_EQ(core.calls.size(), 3u);
  EXPECT_EQ(core.calls[1].port, 53317);
  EXPECT_EQ(core.calls[2].what, "pair");
  EXPECT_TRUE(core.calls[2].confirm);
}

}  // namespace
}  // namespace qv::screens
