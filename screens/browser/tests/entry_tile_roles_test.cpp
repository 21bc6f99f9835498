// What a tile reads of the entries model: its texts, its download's state and its trailing
// control, and which rows and roles are told when a download or the page's mode changes.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <map>

#include "screens/browser/browser_entries_model.hpp"
#include "screens/browser/entry_rules.hpp"
#include "screens/browser/tests/support/browser_fixture.hpp"
#include "screens/common/byte_size.hpp"
#include "screens/common/history_time.hpp"

namespace qv::screens::testing {
namespace {

using M = BrowserEntriesModel;
using S = DownloadStatus;
using T = EntryRulesObject;

// Holds a model over four entries of one root, with downloads and flags kept in maps that a test
// edits directly. The model reads those maps through callbacks, so a test changes the map first
// and then notifies the model.
class EntryTileRolesTest : public ::testing::Test {
 protected:
  EntryTileRolesTest() {
    shell::testing::qtApp();
    entries = std::make_shared<const std::vector<FileEntryDto>>(std::vector{
        folder("r", "Photos"), file("r", "notes.txt", 1536, kModified),
        file("r", "big.iso", std::nullopt, std::nullopt), file("r", "two\nlines\nmore", 1, 1)});
    // The visible order comes from sorting by name, not from the list above, which is why the
    // tests look rows up by key instead of using fixed numbers.
    rows = order.visible(entries, {}, SortField::name, true);
    model.replaceRows(entries, rows);
    model.setDownloads([this](const std::string& key) {
      const auto it = downloads.find(key);
      return it == downloads.end() ? TileDownload{} : it->second;
    });
    // The context reads remote, writable, selection mode, language, right-to-left.
    model.setTileContext({true, true, false, QStringLiteral("en"), false});
  }

  static constexpr std::int64_t kModified = 1'700'000'000'000;
  // The separator is built as a one-character string because a "\0" literal would be read as an
  // empty C string and the NUL would be lost.
  static std::string key(const std::string& path) { return "r" + std::string(1, '\0') + path; }
  QVariant role(const std::string& path, int role) const {
    return model.index(model.rowOfKey(key(path))).data(role);
  }
  // The rows and roles told since the last look.
  std::vector<std::tuple<int, int, QList<int>>> told() {
    std::vector<std::tuple<int, int, QList<int>>> out;
    for (const auto& args : changes) {
      out.emplace_back(args.at(0).toModelIndex().row(), args.at(1).toModelIndex().row(),
                       args.at(2).value<QList<int>>());
    }
    // Clearing here makes each call report just what was signalled since the previous one.
    changes.clear();
    return out;
  }

  EntryOrder order;
  std::unordered_map<std::string, unsigned> flags;
  // The callback reads `flags` through `this`, and the constructor takes `order`, so both are
  // declared before the model and outlive it. A key without flags reads as 0.
  M model{order, [this](const std::string& k) {
            const auto it = flags.find(k);
            return it == flags.end() ? 0u : it->second;
          }};
  // Watches the model during each test and aborts the run as soon as it breaks the item model
  // contract, for example with wrong row signals.
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
  Entries entries;
  std::vector<EntryIndex> rows;
  std::map<std::string, TileDownload> downloads;
  QSignalSpy changes{&model, &QAbstractItemModel::dataChanged};
};

// Each case replaces the whole download map, so one entry at most has a download. A status or
// fraction of -1 means there is none. Without a total the text falls back to the entry's 1.50 KB,
// but the fraction stays -1 even though a size is known.
TEST_F(EntryTileRolesTest, TheRowsTextsAndTrailingControlFollowTheirDownload) {
  // Built with the same formatter the expected subtitles rely on, so they do not depend on the
  // machine's time zone.
  const QString date = formatHistoryTime(kModified, QStringLiteral("en"));
  struct Case {
    const char* what;
    std::string path;
    TileDownload download;
    QString subtitle;
    QString progress;
    int status;
    double fraction;
    int trailing;
  };
  const Case cases[] = {
      {"a file without a download", "notes.txt", {}, "1.50 KB • " + date, "", -1, -1,
       T::TrailingMenu},
      {"queued", "notes.txt", {S::queued, 0, std::nullopt, false},
       "Queued • 1.50 KB • " + date, "", int(S::queued), -1, T::TrailingCancelDownload},
      {"downloading: the progress replaces the size", "notes.txt",
       {S::downloading, 512, 2048, false}, "512 B of 2.00 KB • " + date, "512 B of 2.00 KB",
       int(S::downloading), 0.25, T::TrailingCancelDownload},
      {"downloading without a total: the entry's size", "notes.txt",
       {S::downloading, 512, std::nullopt, false}, "512 B of 1.50 KB • " + date,
       "512 B of 1.50 KB", int(S::downloading), -1, T::TrailingCancelDownload},
      {"failed", "notes.txt", {S::failed, 0, std::nullopt, false},
       "Download failed • 1.50 KB • " + date, "", int(S::failed), -1, T::TrailingMenu},
      {"neither size nor date", "big.iso", {}, formatByteSize(std::nullopt), "", -1, -1,
       T::TrailingMenu},
      {"a folder downloading", "Photos", {std::nullopt, 0, std::nullopt, true},
       "Downloading folder • " + formatHistoryTime(1, QStringLiteral("en")), "", -1, -1,
       T::TrailingCancelFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    downloads = {{key(c.path), c.download}};
    // The map is already updated at this point; the model looks the download up again by key.
    model.downloadChanged(key(c.path));
    EXPECT_EQ(role(c.path, M::SubtitleRole).toString(), c.subtitle);
    EXPECT_EQ(role(c.path, M::ProgressTextRole).toString(), c.progress);
    EXPECT_EQ(role(c.path, M::DownloadStatusRole).toInt(), c.status);
    EXPECT_DOUBLE_EQ(role(c.path, M::DownloadFractionRole).toDouble(), c.fraction);
    EXPECT_EQ(role(c.path, M::TrailingRole).toInt(), c.trailing);
    EXPECT_EQ(role(c.path, M::FolderActiveRole).toBool(), c.download.folderActive);
  }
  // A peer's name shows on two lines at most; a folder has no size caption.
  EXPECT_EQ(role("two\nlines\nmore", M::ShownNameRole).toString().count('\n'), 1);
  EXPECT_EQ(role("Photos", M::SizeTextRole).toString(), "");
  EXPECT_EQ(role("notes.txt", M::SizeTextRole).toString(), "1.50 KB");
}

// Checks the signals as well as the values: a download touches one row, a context change touches
// every row, and each names just the roles that depend on it.
TEST_F(EntryTileRolesTest, AChangeTellsOnlyTheRowsAndRolesThatFollowFromIt) {
  const int last = model.rowCount() - 1;
  // The lists are compared element by element, so this must match the order in which the model
  // names the roles.
  const QList<int> downloadRoles{M::DownloadStatusRole, M::DownloadFractionRole,
                                 M::FolderActiveRole,   M::SubtitleRole,
                                 M::ProgressTextRole,   M::TrailingRole};
  // Throws away whatever was signalled before this point.
  told();
  downloads[key("notes.txt")] = {S::downloading, 1, 2, false};
  model.downloadChanged(key("notes.txt"));
  const int row = model.rowOfKey(key("notes.txt"));
  EXPECT_EQ(told(), (std::vector<std::tuple<int, int, QList<int>>>{{row, row, downloadRoles}}));
  model.downloadChanged(key("gone.txt"));  // not a row here
  EXPECT_TRUE(told().empty());

  struct Step {
    const char* what;
    M::TileContext context;
    QList<int> roles;  // told over every row; none when empty
  };
  // The steps build on each other: each context differs from the one before it in a single
  // respect, and the first equals the fixture's own. Reordering them would change the expected
  // roles.
  const Step steps[] = {
      {"the same context", {true, true, false, "en", false}, {}},
      {"selection mode", {true, true, true, "en", false}, {M::TrailingRole}},
      {"read-only", {true, false, true, "en", false}, {M::TrailingRole}},
      {"another language", {true, false, true, "ar", true}, {M::SubtitleRole, M::ProgressTextRole}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    model.setTileContext(s.context);
    const auto expected = s.roles.isEmpty() ? std::vector<std::tuple<int, int, QList<int>>>{}
                                            : std::vector<std::tuple<int, int, QList<int>>>{
                                                  {0, last, s.roles}};
    // One signal must span rows 0 to `last`; a signal per row would fail here.
    EXPECT_EQ(told(), expected);
  }
  // In selection mode every row has its check box; the opening entry keeps its spinner.
  EXPECT_EQ(role("Photos", M::TrailingRole).toInt(), T::TrailingCheckBox);
  // Selection mode is still on from the steps above, so this shows the spinner taking precedence
  // over the check box.
  flags[key("Photos")] = kEntryOpening;
  model.flagsChanged({{key("Photos"), kEntryOpening}});
  EXPECT_EQ(role("Photos", M::TrailingRole).toInt(), T::TrailingSpinner);
  const int photos = model.rowOfKey(key("Photos"));
  EXPECT_EQ(told(), (std::vector<std::tuple<int, int, QList<int>>>{
                        {photos, photos, QList<int>{M::OpeningRole, M::TrailingRole}}}));
}

// The marks are the Unicode direction marks U+200E and U+200F and the isolates U+2068 and U+2069.
// Wrapping each part in isolates stops a Latin size or date from reordering its neighbours in
// right-to-left text.
TEST_F(EntryTileRolesTest, ARightToLeftSubtitleIsolatesEachPartAndALeftToRightOneIsPlain) {
  const QString ltr = role("notes.txt", M::SubtitleRole).toString();
  for (const QChar mark : {QChar(0x200E), QChar(0x200F), QChar(0x2068), QChar(0x2069)})
    EXPECT_FALSE(ltr.contains(mark));
  model.setTileContext({true, true, false, QStringLiteral("ar"), true});
  const QString rtl = role("notes.txt", M::SubtitleRole).toString();
  // This and the size check below are assertions because the lines after them rely on the leading
  // mark and on exactly two parts, the size and the date.
  ASSERT_TRUE(rtl.startsWith(QChar(0x200F)));
  const QStringList parts = rtl.mid(1).split(QStringLiteral(" \u2022 "));
  ASSERT_EQ(parts.size(), 2);
  for (const QString& part : parts) {
    EXPECT_TRUE(part.startsWith(QChar(0x2068)) && part.endsWith(QChar(0x2069))) << part.toStdString();
  }
}

// The status is an argument here and does not come from the download map, which stays empty
// throughout this test.
TEST_F(EntryTileRolesTest, TheMenuFollowsTheEntryTheRightsAndTheDownloadAsked) {
  const auto menu = [&](const std::string& path, int status) {
    std::vector<int> out;
    // The conversion goes by the string's length, so the NUL inside the key survives.
    for (const QVariant& v : model.menuActionsOf(QString::fromStdString(key(path)), status))
      out.push_back(v.toInt());
    return out;
  };
  EXPECT_EQ(menu("notes.txt", -1),
            (std::vector<int>{T::MenuDownload, T::MenuSave, T::MenuShare, T::MenuRename,
                              T::MenuDelete}));
  EXPECT_EQ(menu("notes.txt", int(S::completed)).front(), T::MenuOpen);
  EXPECT_EQ(menu("notes.txt", 99), menu("notes.txt", -1));  // an unknown status is none
  EXPECT_TRUE(menu("gone.txt", -1).empty());
  // Taking away the write right removes rename and delete and leaves the other three actions in
  // place.
  model.setTileContext({true, false, false, QStringLiteral("en"), false});
  EXPECT_EQ(menu("notes.txt", -1),
            (std::vector<int>{T::MenuDownload, T::MenuSave, T::MenuShare}));
}

}  // namespace
}  // namespace qv::screens::testing
