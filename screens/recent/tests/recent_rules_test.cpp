// The rules of the Recent page without a view: which chips appear in which order and which
// one is chosen, label shortening by visible characters, folder and location texts, sizes,
// the action line and the progress of an incoming transfer.

#include "screens/recent/recent_rules.hpp"

#include <gtest/gtest.h>

#include "screens/recent/tests/support/recent_fixtures.hpp"

namespace qv::screens {
namespace {

using testing::localEntry;
using testing::peerEntry;
using testing::transfer;

// Makes a trusted record. Its type is linux, unlike the mac of the transfer's peer and the windows
// of this device, so a chip's type tells where it was taken from. The edited alias, when given, is
// the name a chip should show.
FavoriteDevice trusted(std::string fingerprint, std::string alias,
                       std::optional<std::string> edited = std::nullopt) {
  FavoriteDevice d;
  d.id = "id-" + fingerprint;
  d.fingerprint = std::move(fingerprint);
  d.alias = std::move(alias);
  d.editedAlias = std::move(edited);
  d.deviceType = DeviceType::linux;
  return d;
}

// Keeps the order of the chips, so one comparison checks both their names and their places.
std::vector<std::string> namesOf(const std::vector<RecentDeviceFilter>& chips) {
  std::vector<std::string> names;
  for (const auto& chip : chips) names.push_back(chip.name);
  return names;
}

TEST(RecentChips, TransferPeersThenHistoryNewestFirstTrustedInFrontThisDeviceLast) {
  IncomingTransfersState transfers;
  transfers.insert_or_assign("s1", transfer("s1", "fpT"));
  // The repeated fpA must not give a second chip, fpT is already known from the transfer, and the
  // entry without a fingerprint belongs to no peer that could be chosen.
  const HistoryList history{
      peerEntry("a", "fpA"), localEntry("l"),
      peerEntry("b", "fpB"), peerEntry("a2", "fpA"),
      peerEntry("t", "fpT"), testing::entry("nofp", RecentFileDirection::incoming)};
  // fpB is trusted before fpA in the trusted list; fpZ has no history and adds nothing.
  const std::vector<FavoriteDevice> list{trusted("fpZ", "Zed"), trusted("fpB", "Bee", "Desk"),
                                         trusted("fpA", "Ay")};
  const auto chips = recentDeviceChips(transfers, history, list, "This Device");
  // First come the peers of transfers, then those of the history: fpT, fpA, fpB. The trusted ones
  // move to the front in the order of the trusted list, fpB before fpA, and this device goes last
  // although its entry is the second newest. "Desk" is the edited alias and replaces "Bee".
  EXPECT_EQ(namesOf(chips), (std::vector<std::string>{"Desk", "Ay", "Sender fpT", "This Device"}));
  EXPECT_EQ(chips[0].deviceType, DeviceType::linux);  // the trusted record's type
  EXPECT_EQ(chips[2].deviceType, DeviceType::mac);    // the transfer peer's
  // The chip of this device is told apart by having no fingerprint, not by its name.
  EXPECT_FALSE(chips[3].fingerprint);
  EXPECT_EQ(chips[3].deviceType, DeviceType::windows);
}

TEST(RecentChips, ChoiceTable) {
  const RecentDeviceFilter a{"fpA", "A", DeviceType::mac};
  const RecentDeviceFilter b{"fpB", "B", DeviceType::mac};
  const RecentDeviceFilter c{"fpC", "C", DeviceType::mac};
  const RecentDeviceFilter local{std::nullopt, "This Device", DeviceType::windows};
  struct Case {
    const char* name;
    // The values are the chosen index, the number of chips when it was chosen, the fingerprint and
    // the name. The number matters: a choice made while there was one chip was automatic and is
    // dropped when others come, while one made among several is followed by its fingerprint. So
    // fpC chosen at 2 of 3 becomes 0 of 3 when its chip moves to the front.
    RecentFilter before;
    std::vector<RecentDeviceFilter> chips;
    int chosen;
    RecentFilter after;
  };
  const Case cases[] = {
      {"a single chip is chosen by itself", {}, {a}, 0, {0, 1, "fpA", "A"}},
      {"only local entries: this device is chosen",
       {},
       {local},
       0,
       {0, 1, std::nullopt, "This Device"}},
      {"chosen as the only chip, dropped once others come", {0, 1, "fpA", "A"}, {b, a}, -1, {}},
      {"chosen among three, followed to its new place",
       {2, 3, "fpC", "C"},
       {c, a, b},
       0,
       {0, 3, "fpC", "C"}},
      {"chosen among three, its chip gone: all", {1, 3, "fpB", "B"}, {a, c}, -1, {}},
      {"this device chosen among others",
       {2, 3, std::nullopt, "This Device"},
       {a, b, local},
       2,
       {2, 3, std::nullopt, "This Device"}},
      {"all chosen stays all", {-1, 3, std::nullopt, std::nullopt}, {a, b, c}, -1, {}},
      {"no chips", {}, {}, -1, {}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // chooseRecentFilter returns the index and also rewrites the filter it is given, so it works
    // on a copy and both results are checked.
    RecentFilter current = each.before;
    EXPECT_EQ(chooseRecentFilter(each.chips, current), each.chosen);
    EXPECT_EQ(current, each.after);
  }
  // With a single chip, "all" would show the same list as the chip itself, so it is left out.
  EXPECT_FALSE(showAllChip(1));
  EXPECT_TRUE(showAllChip(0));
  EXPECT_TRUE(showAllChip(2));
}

TEST(RecentChips, FilteredListsFollowTheChip) {
  IncomingTransfersState transfers;
  transfers.insert_or_assign("s1", transfer("s1", "fpA"));
  transfers.insert_or_assign("s2", transfer("s2", "fpB"));
  const HistoryList history{peerEntry("a", "fpA"), localEntry("l"), peerEntry("b", "fpB")};
  const std::vector<RecentDeviceFilter> chips{{"fpA", "A", DeviceType::mac},
                                              {"fpB", "B", DeviceType::mac},
                                              {std::nullopt, "This", DeviceType::windows}};
  auto ids = [](const HistoryList& list) {
    std::string out;
    for (const auto& e : list) out += e.id;
    return out;
  };
  // Index -1 stands for all and keeps the history's order, with local entries included.
  EXPECT_EQ(ids(filterHistory(history, chips, -1)), "alb");
  EXPECT_EQ(filterTransfers(transfers, chips, -1).size(), 2u);
  EXPECT_EQ(ids(filterHistory(history, chips, 1)), "b");
  ASSERT_EQ(filterTransfers(transfers, chips, 1).size(), 1u);
  EXPECT_EQ(filterTransfers(transfers, chips, 1)[0].sessionId, "s2");
  EXPECT_EQ(ids(filterHistory(history, chips, 2)), "l");
  // Uploads come from peers, so the chip of this device, which has no fingerprint, matches none of
  // them.
  EXPECT_TRUE(filterTransfers(transfers, chips, 2).empty());
}

// A label may have 32 visible characters. A longer one keeps its first 29 and gets three dots,
// which makes 32 again. Counting UTF-16 units instead would cut short labels too early and could
// split an emoji in the middle.
TEST(RecentLabels, ShortenLabelCountsVisibleCharacters) {
  // With 28 letters in front, whatever follows is character 29, the last one kept, which puts it
  // right at the cut.
  const QString x28 = QString(28, QLatin1Char('x'));
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one surrogate pair
  // Three emoji held together by two joiners: 8 UTF-16 units, but one character to the reader.
  // Cutting inside would leave other figures than the label had.
  const QString family = QString::fromUtf8(
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");  // ZWJ sequence
  const QString eAcute = QStringLiteral("e\u0301");  // e + combining acute
  struct Case {
    const char* name;
    QString text;
    QString shown;
  };
  const Case cases[] = {
      {"32 characters stay", QString(32, QLatin1Char('a')), QString(32, QLatin1Char('a'))},
      {"33 characters are cut", QString(33, QLatin1Char('a')),
       QString(29, QLatin1Char('a')) + QStringLiteral("...")},
      {"40 characters are cut", QString(40, QLatin1Char('a')),
       QString(29, QLatin1Char('a')) + QStringLiteral("...")},
      // 32 visible characters but 36 UTF-16 units: not cut at all.
      {"emoji count once", QString(28, QLatin1Char('e')) + emoji + emoji + emoji + emoji,
       QString(28, QLatin1Char('e')) + emoji + emoji + emoji + emoji},
      {"emoji at 28 to 30, kept whole",
       QString(27, QLatin1Char('x')) + emoji + emoji + emoji + QString(10, QLatin1Char('y')),
       QString(27, QLatin1Char('x')) + emoji + emoji + QStringLiteral("...")},
      {"emoji sequence at 29 is kept whole", x28 + family + QString(10, QLatin1Char('y')),
       x28 + family + QStringLiteral("...")},
      {"a letter keeps its combining mark", x28 + eAcute + QString(10, QLatin1Char('y')),
       x28 + eAcute + QStringLiteral("...")},
      {"empty", QString(), QString()},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(shortenLabel(each.text), each.shown);
  }
}

TEST(RecentLabels, FolderAndLocationByPeerType) {
  struct Case {
    RecentFileDirection direction;
    DeviceType type;
    std::string relativePath;
    std::string folder;
    std::string location;
  };
  using D = RecentFileDirection;
  // The folder uses slashes whatever was stored, since it is a path for the browser. The location
  // is for reading and follows the device that holds the file: the peer for an outgoing entry,
  // this device for incoming and local ones. So the same path gives "Photos/2024/trip" for a Mac
  // peer and "Photos\2024\trip" when incoming. A file directly in the root has an empty folder,
  // and its location is just the root's name.
  const Case cases[] = {
      {D::outgoing, DeviceType::mac, "2024/trip/a.jpg", "2024/trip", "Photos/2024/trip"},
      {D::outgoing, DeviceType::windows, "2024/trip/a.jpg", "2024/trip", "Photos\\2024\\trip"},
      {D::incoming, DeviceType::mac, "2024/trip/a.jpg", "2024/trip", "Photos\\2024\\trip"},
      {D::local, DeviceType::android, "2024\\trip\\a.jpg", "2024/trip", "Photos\\2024\\trip"},
      {D::outgoing, DeviceType::mac, "a\\b\\c.txt", "a/b", "Photos/a/b"},
      {D::outgoing, DeviceType::mac, "a.jpg", "", "Photos"},
      {D::outgoing, DeviceType::mac, "./a.jpg", "", "Photos"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.relativePath);
    auto e = testing::entry("x", each.direction, "fp", "P", each.type);
    e.relativePath = each.relativePath;
    EXPECT_EQ(historyFolderPath(e), each.folder);
    EXPECT_EQ(historyLocationText(e), each.location);
  }
}

TEST(RecentLabels, ActionLinePerKind) {
  struct Case {
    RecentFileAction action;
    std::int64_t count;
    std::optional<std::int64_t> size;
    const char* line;
  };
  using A = RecentFileAction;
  // The count appears from 2 on, and the size when it is known. 1536 bytes are 1.5 times 1024,
  // shown as "1.50 KB", while 10 bytes stay "10 B" without decimals.
  const Case cases[] = {
      {A::download, 3, 1536, "Downloaded • ×3 • 1.50 KB"},
      {A::save, 1, std::nullopt, "Saved"},
      {A::upload, 1, 10, "Uploaded • 10 B"},
      {A::createFolder, 2, std::nullopt, "Folder created • ×2"},
      {A::rename, 1, std::nullopt, "Renamed"},
      {A::trash, 1, std::nullopt, "Moved to Trash"},
      {A::delete_, 1, std::nullopt, "Deleted permanently"},
      {A::openLocal, 1, std::nullopt, "Opened"},
  };
  for (const auto& each : cases) {
    auto e = localEntry("x");
    e.action = each.action;
    e.count = each.count;
    e.sizeBytes = each.size;
    // The label is passed in rather than looked up by historyActionLine, so the line itself does
    // not depend on a language.
    EXPECT_EQ(historyActionLine(e, historyActionLabel(each.action)), QString::fromUtf8(each.line));
  }
}

TEST(RecentLabels, SubtitleShowsTheDeviceOnlyWithoutAChosenChip) {
  auto in = peerEntry("a", "fp", RecentFileDirection::incoming);
  EXPECT_EQ(historySubtitlePrefix(in, QStringLiteral("Desk"), true, QStringLiteral("T")),
            QString::fromUtf8("\u2068Desk\u2069 • ↓ • T • "));
  // With a chip chosen, the rows all belong to one device, so its name is left out and the arrow
  // comes first.
  EXPECT_EQ(historySubtitlePrefix(in, QStringLiteral("Desk"), false, QStringLiteral("T")),
            QString::fromUtf8("↓ • T • "));
  // A local entry was not moved between devices, so it has no arrow either.
  EXPECT_EQ(
      historySubtitlePrefix(localEntry("l"), QStringLiteral("This"), false, QStringLiteral("T")),
      QString::fromUtf8("T • "));
}

TEST(RecentTransfers, ProgressOfAnIncomingTransfer) {
  using S = ActiveUploadFileStatus;
  // The files cover the states that differ: finished, under way, failed and waiting. Two are being
  // received, to settle which of them is named.
  auto t = transfer("s", "fp",
                    {{"1", "a", 100, 100, S::completed},
                     {"2", "b", 100, 40, S::receiving},
                     {"3", "c", 100, 0, S::failed},
                     {"4", "d", 100, 10, S::receiving},
                     {"5", "e", 100, 0, S::queued}});
  t.startedMs = 1234;
  const auto p = incomingProgressOf(t);
  // All five files count towards the 500 bytes, the failed and the queued one too. Received are
  // 100 + 40 + 10 = 150. The current name is "b", the first file being received, not "d".
  EXPECT_EQ(p, (IncomingProgress{500, 150, 5, 2, 2, 1234, "b"}));
  // 150 of 500 bytes.
  EXPECT_DOUBLE_EQ(progressFraction(p), 0.3);
  // Empty files: measured by finished files.
  const auto empty = incomingProgressOf(transfer("s", "fp",
                                                 {{"1", "a", 0, 0, S::completed},
                                                  {"2", "b", 0, 0, S::completed},
                                                  {"3", "c", 0, 0, S::completed},
                                                  {"4", "d", 0, 0, S::queued}}));
  // The sizes add up to 0, so dividing bytes would be 0 by 0. Three of the four files are
  // finished, which gives 0.75.
  EXPECT_DOUBLE_EQ(progressFraction(empty), 0.75);
  // The remaining file is queued and none is being received, so there is no current name.
  EXPECT_EQ(empty.currentName, "");
}

}  // namespace
}  // namespace qv::screens
