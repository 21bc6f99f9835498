// The page's entry actions over the fake source and a scripted UiPort: delete with the
// trash fall-back, rename, save, share and the question before a file that runs as a
// program is opened.

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/download_cache.hpp"
#include "client/peer_api_error.hpp"
#include "client/tests/support/download_only_source.hpp"
#include "host/file_operation_error.hpp"
#include "platform/keep_awake/keep_awake.hpp"
#include "platform/protocol/error_codes.hpp"
#include "screens/browser/entry_rules.hpp"
#include "screens/browser/entry_safety.hpp"
#include "screens/browser/local_saves.hpp"
#include "screens/browser/tests/support/browser_fixture.hpp"
#include "screens/common/peer_text.hpp"
#include "translations/texts.hpp"

namespace qv::screens::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the page's delete, rename, open, save and share actions and checks them from outside: by
// the changes the source recorded, the dialogs and snacks the user would see and the names still
// listed. The delete and rename tests keep one order: queue the user's answers, open a folder with
// openWith, script the source's replies, run the action, then let untilIdle finish the work before
// anything is compared. Downloads run through a real cache into a scratch folder. The EntrySafety
// and LocalSaves tests need no page and work on files of their own.
std::string keyOf(const std::string& path) {
  return std::string("r") + '\0' + path;
}
// A key is the root id, a NUL byte and the relative path, so "a.txt" in root "r" gives seven
// bytes. The NUL is added as a char because a string literal would end at it, and fromStdString
// goes by the string's length, so the path behind the NUL survives.
QString qkey(const std::string& path) {
  return QString::fromStdString(keyOf(path));
}

// With a token the refusal carries permanentRetryToken in its details, which lets the page offer a
// permanent delete. With nullopt the details stay empty, and the delete test then expects this
// error's message as a snack and no second question.
PeerApiError trashRefused(std::optional<std::string> token) {
  boost::json::object details;
  if (token) details["permanentRetryToken"] = *token;
  return PeerApiError(std::string(filecode::kTrashUnavailable), "Trash is unavailable",
                      std::move(details));
}
// Thrown for a retry whose token no longer counts. The tests expect the page to answer it with its
// confirmationExpired text.
PeerApiError tokenExpired() {
  return PeerApiError(std::string(filecode::kTokenInvalid),
                      std::string(wireerror::kRetryTokenInvalid.message));
}

// Binary mode keeps line ends as they are. A file that cannot be opened gives an empty string
// instead of an error, so a missing file fails the comparison with the expected text.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
// Replaces what the file held. The unnamed stream is closed at the end of the statement, so the
// text is written out before the next line reads or copies the file.
void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Downloads whose bytes are each file's path.
class PathBytes : public qv::testing::DownloadOnlySource {
 public:
  explicit PathBytes(DeviceType type) : type_(type) {}
  DeviceType peerDeviceType() const override { return type_; }
  // The bytes and the announced size both come from relativePath, so a finished copy of "a.txt"
  // holds the five characters a.txt. A test can thus tell from the content which entry a local
  // copy belongs to.
  asio::awaitable<FileContentStream> openContent(FileRootDto, FileEntryDto entry,
                                                 CancelTokenPtr) override {
    co_return FileContentStream{bytesReader(entry.relativePath),
                                static_cast<std::int64_t>(entry.relativePath.size())};
  }

 private:
  DeviceType type_;
};

class BrowserActionsTest : public BrowserFixture {
 protected:
  BrowserActionsTest() {
    // The process id keeps test processes that run side by side apart, and remove_all clears what
    // an earlier process with the same id may have left.
    base = fs::temp_directory_path() / ("qv_browser_actions_" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "out");
    // Records the path and answers true, so nothing is started on the machine that runs the tests.
    openPath = [this](std::string path) -> asio::awaitable<bool> {
      opened.push_back(path);
      co_return true;
    };
    // ui is read when this runs, not when it is stored, so the cache gets the port that is current
    // at that moment. A second reference stays in the fixture for the destructor to release.
    makeDownloads = [this] {
      cache = std::make_shared<DownloadCache>(
          loop.executor(), std::make_shared<PathBytes>(DeviceType::windows),
          std::make_shared<DownloadSessions>(base / kDownloadSessionsFolderName),
          std::make_shared<KeepAwake>(std::make_shared<NoopKeepAwakeBackend>()), ui);
      return cache;
    };
  }
  ~BrowserActionsTest() override {
    // The page goes first, settle lets the work it left on the loop end, and only then is the
    // fixture's cache reference dropped. The folder is removed last, so it is still there while
    // the cache may use it.
    page.reset();
    settle();
    // source is null when a test never opened a page.
    if (source) source->onLoop([&] { cache.reset(); });
    fs::remove_all(base);
  }

  // One root "r" opened on its folder with these entries.
  void openWith(std::vector<FileEntryDto> entries, DeviceType type = DeviceType::windows,
                bool useTrash = true) {
    open({root("r", "Share")}, type, std::nullopt, "", useTrash);
    // The folder's listing is request 0. answer replies by index, so the request has to exist
    // first.
    untilRequests(1);
    answer(0, std::move(entries));
  }
  // Keeps the order in which the questions were asked, so a comparison catches a missing, extra or
  // swapped question.
  std::vector<std::string> yesNoTitles() {
    std::vector<std::string> titles;
    for (const auto& call : ui->calls()) {
      if (call.kind == "showYesNoDialog") titles.push_back(call.text);
    }
    return titles;
  }
  // Writes each delete as one line: the path, the agreed kind if one was sent, the token if one
  // was sent. A first request reads "a.txt as trash" and a retry "a.txt with t1", so a retry that
  // also named a kind would not match.
  std::vector<std::string> deleteCalls() {
    std::vector<std::string> out;
    for (const auto& call : source->changes()) {
      if (call.op != "delete") continue;
      std::string line = call.path;
      if (call.agreed) line += std::string(" as ") + std::string(valueName(*call.agreed));
      if (call.token) line += " with " + *call.token;
      out.push_back(line);
    }
    return out;
  }

  fs::path base;
  std::shared_ptr<DownloadCache> cache;
  std::vector<std::string> opened;
};

const std::string kTrashTitle(i18n::t().browser.moveToTrashTitle());
const std::string kPermanentTitle(i18n::t().browser.deletePermanentlyTitle());

TEST_F(BrowserActionsTest, DeleteOneEntryFallsBackFromTheTrashOnlyAfterASecondQuestion) {
  // answers and replies are used up in order by the dialogs and the delete calls. gone tells
  // whether a.txt leaves the list, and an empty snack means that no snack at all may appear.
  struct Case {
    const char* name;
    DeviceType type;
    bool useTrash;
    std::vector<std::optional<bool>> answers;
    // Per delete call in turn: throws, or nothing for success.
    std::vector<std::function<void()>> replies;
    std::vector<std::string> titles;
    std::vector<std::string> calls;
    bool gone;
    std::string snack;
  };
  const std::string expired(i18n::t().browser.confirmationExpired());
  const std::string busy(i18n::t().browser.itemBusy());
  // A peer has to send a token with its refusal, otherwise the refusal ends as a plain error. This
  // device's refusal has no token, and the agreed retry carries "local-confirmed" instead. Without
  // a trash the first question is already the permanent one, and the request says so. In the
  // declined case no call reaches the source.
  const std::vector<Case> cases{
      {"trash accepted",
       DeviceType::windows,
       true,
       {true},
       {[] {}},
       {kTrashTitle},
       {"a.txt as trash"},
       true,
       ""},
      {"trash refused, permanent agreed",
       DeviceType::windows,
       true,
       {true, true},
       {[] { throw trashRefused("t1"); }, [] {}},
       {kTrashTitle, kPermanentTitle},
       {"a.txt as trash", "a.txt with t1"},
       true,
       ""},
      {"trash refused, permanent declined",
       DeviceType::windows,
       true,
       {true, false},
       {[] { throw trashRefused("t1"); }},
       {kTrashTitle, kPermanentTitle},
       {"a.txt as trash"},
       false,
       ""},
      {"refused without a token",
       DeviceType::windows,
       true,
       {true},
       {[] { throw trashRefused(std::nullopt); }},
       {kTrashTitle},
       {"a.txt as trash"},
       false,
       "Trash is unavailable"},
      {"token expired while asking",
       DeviceType::windows,
       true,
       {true, true},
       {[] { throw trashRefused("t1"); }, [] { throw tokenExpired(); }},
       {kTrashTitle, kPermanentTitle},
       {"a.txt as trash", "a.txt with t1"},
       false,
       expired},
      {"other failure is shown",
       DeviceType::windows,
       true,
       {true},
       {[] { throw FileOperationException(filecode::kEntryBusy); }},
       {kTrashTitle},
       {"a.txt as trash"},
       false,
       busy},
      {"this device's bin refused",
       DeviceType::thisDevice,
       true,
       {true, true},
       {[] { throw FileOperationException(filecode::kTrashUnavailable); }, [] {}},
       {kTrashTitle, kPermanentTitle},
       {"a.txt as trash", "a.txt with local-confirmed"},
       true,
       ""},
      {"no trash: permanent at once",
       DeviceType::windows,
       false,
       {true},
       {[] {}},
       {kPermanentTitle},
       {"a.txt as permanent"},
       true,
       ""},
      {"declined", DeviceType::windows, true, {false}, {}, {kTrashTitle}, {}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new port starts with an empty record and an empty queue, so neither titles nor unused
    // answers carry over from the case before. It has to be in place before openWith opens the
    // page.
    ui = std::make_shared<FakeUiPort>();
    for (auto answer : c.answers) ui->queueYesNo(answer);
    snacks.clear();
    openWith({file("r", "a.txt"), file("r", "b.txt")}, c.type, c.useTrash);
    // The callback removes replies as it uses them, so it works on a copy and leaves the table
    // alone. The shared pointer keeps that copy alive for as long as the source holds the
    // callback.
    auto replies = std::make_shared<std::vector<std::function<void()>>>(c.replies);
    source->setOnDelete([replies](const ChangeCall& call) {
      if (!replies->empty()) {
        auto reply = replies->front();
        // Taken off before it runs, because reply() may throw and the next call must then find the
        // reply after it. In "permanent agreed" the first call throws the refusal with t1, and the
        // second finds the reply that does nothing and succeeds.
        replies->erase(replies->begin());
        reply();
      }
      return DeleteEntryResponseDto{call.path, "trash"};
    });
    actions->deleteEntryAction(qkey("a.txt"));
    untilIdle();
    EXPECT_EQ(yesNoTitles(), c.titles);
    EXPECT_EQ(deleteCalls(), c.calls);
    const std::vector<std::string> left =
        c.gone ? std::vector<std::string>{"b.txt"} : std::vector<std::string>{"a.txt", "b.txt"};
    EXPECT_EQ(visibleNames(), left);
    EXPECT_EQ(snacks,
              c.snack.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.snack});
    // The page ends before the next round replaces the port.
    page.reset();
  }
}

// Five entries are deleted together and the trash refuses b and d. a, c and e go in every case;
// the answer to the second question and the token's fate decide only about the other two.
TEST_F(BrowserActionsTest, BulkDeleteAsksTheSecondQuestionOnceForAllRefusedEntries) {
  struct Case {
    const char* name;
    bool secondYes;
    bool expire;
    std::vector<std::string> left;
    std::vector<std::string> snacks;
  };
  const std::string expired(i18n::t().browser.confirmationExpired());
  const std::vector<Case> cases{
      {"declined", false, false, {"b", "d"}, {}},
      {"agreed", true, false, {}, {}},
      {"expired", true, true, {"b", "d"}, {expired}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui = std::make_shared<FakeUiPort>();
    ui->queueYesNo(true);
    ui->queueYesNo(c.secondYes);
    snacks.clear();
    openWith({file("r", "a"), file("r", "b"), file("r", "c"), file("r", "d"), file("r", "e")});
    const bool expire = c.expire;
    source->setOnDelete([expire](const ChangeCall& call) {
      if (call.path == "b" || call.path == "d") {
        // Each refusal hands out its own token, t-b or t-d. A call that brings a token gets past
        // this line and succeeds unless the case lets tokens expire.
        if (!call.token) throw trashRefused("t-" + call.path);
        if (expire) throw tokenExpired();
      }
      return DeleteEntryResponseDto{call.path, call.token ? "permanent" : "trash"};
    });
    page->selectAll();
    actions->deleteSelectedAction();
    untilIdle();
    // Two refusals, yet just one permanent question: asking per entry would give three titles
    // here.
    EXPECT_EQ(yesNoTitles(),
              (std::vector<std::string>{std::string(i18n::t().browser.deleteSelectedTitle()),
                                        kPermanentTitle}));
    EXPECT_EQ(visibleNames(), c.left);
    // The entries that stay stay selected; an empty selection ends selection mode.
    EXPECT_EQ(page->selectedCount(), static_cast<int>(c.left.size()));
    EXPECT_EQ(page->selectionMode(), !c.left.empty());
    // In the expired case both retries fail with the same error, but a single snack is expected.
    EXPECT_EQ(snacks, c.snacks);
    page.reset();
  }
}

TEST_F(BrowserActionsTest, BulkDeleteWaitsOutTheRateLimitAndDeletesEverything) {
  int waits = 0;
  // Takes the place of the pause before a retry: it counts the pause and returns at once, so the
  // test spends no real time waiting.
  retryDelay = [&waits](std::chrono::milliseconds) -> asio::awaitable<void> {
    ++waits;
    co_return;
  };
  ui->queueYesNo(true);
  std::vector<FileEntryDto> entries;
  // Counting from 100 gives f100 to f129, names of equal length whose order by name is also their
  // order by number.
  for (int i = 0; i < 30; ++i) entries.push_back(file("r", "f" + std::to_string(100 + i)));
  openWith(entries);
  // Every third request is refused for the limit.
  auto asked = std::make_shared<int>(0);
  source->setOnDelete([asked](const ChangeCall& call) {
    // The counter runs over retries too. If each refused entry is asked for again until it goes,
    // 30 entries take 44 requests, of which 14 are refused.
    if (++*asked % 3 == 0) {
      throw PeerApiError(std::string(filecode::kRateLimit), "Too many requests");
    }
    return DeleteEntryResponseDto{call.path, "trash"};
  });
  page->selectAll();
  actions->deleteSelectedAction();
  untilIdle();
  EXPECT_TRUE(visibleNames().empty());
  EXPECT_GT(waits, 0);
  // A refusal that a later try makes good must not reach the user.
  EXPECT_TRUE(snacks.empty());
}

// The name is trimmed before it is judged: "  a.txt " counts as unchanged and "   " as empty, and
// neither reaches the source, while " b.txt " is sent as b.txt.
TEST_F(BrowserActionsTest, RenameSendsNothingForAnUnchangedOrEmptyName) {
  struct Case {
    const char* name;
    std::optional<std::string> answer;
    bool sent;
  };
  const std::vector<Case> cases{
      {"cancelled", std::nullopt, false},
      {"same name", "a.txt", false},
      {"same name with blanks", "  a.txt ", false},
      {"empty", "", false},
      {"blanks only", "   ", false},
      {"new name, trimmed", " b.txt ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui = std::make_shared<FakeUiPort>();
    ui->queueNameInput(c.answer);
    openWith({file("r", "a.txt")});
    source->setOnRename([](const ChangeCall& call) { return file("r", call.name); });
    actions->renameEntryAction(qkey("a.txt"));
    untilIdle();
    const auto changes = source->changes();
    // ASSERT ends the test when the count is off, so changes[0] is not read from an empty list.
    ASSERT_EQ(changes.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(changes[0].name, "b.txt");
      // No further listing is answered in this test, so the new name has to show without waiting
      // for a reload.
      EXPECT_EQ(visibleNames(), std::vector<std::string>{"b.txt"});
    }
    page.reset();
  }
}

TEST_F(BrowserActionsTest, AFileThatRunsAsAProgramIsOpenedOnlyAfterTheUserAgrees) {
  // open is the way the user goes about it, answer the reply to the question; nullopt is a dialog
  // closed without a choice, which must count as no. The cases mix ways and file kinds, because
  // every way has to end at the same question.
  struct Case {
    const char* name;
    DeviceType type;
    std::string file;
    std::function<void(BrowserActionsTest&)> open;
    std::optional<bool> answer;
    bool asked;
    bool opens;
  };
  auto tap = [](BrowserActionsTest& t) {
    t.actions->openEntryAction(qkey(t.page->visibleEntries()[0]->relativePath));
  };
  auto enter = [](BrowserActionsTest& t) {
    // Enter opens the entry under the cursor, so the cursor has to be set first.
    t.page->moveFocusTo(0, false);
    t.page->handleBrowserKey(Qt::Key_Return, Qt::NoModifier, "", KeyPhase::down, true);
  };
  auto menu = [](BrowserActionsTest& t) {
    const QString key = qkey(t.page->visibleEntries()[0]->relativePath);
    // The menu's open is tried on an entry that already has a local copy, which shows that an
    // earlier download does not skip the question.
    t.actions->downloadEntryAction(key);
    t.untilIdle();
    // The download finishes on its own time, so its state is polled, with settle letting results
    // reach the page. A failed ASSERT leaves only this lambda, not the test.
    ASSERT_TRUE(shell::testing::waitUntil([&] {
      t.settle();
      return t.page->downloadState(key).value("status").toString() == "completed";
    }));
    t.actions->runEntryMenuAction(key, static_cast<int>(screens::EntryMenu::open));
  };
  // In the last case U+202E, the right-to-left override, makes the name read as photohs.jpg on
  // screen although it ends in .sh. The question has to follow the real ending.
  const std::vector<Case> cases{
      {"tap, declined", DeviceType::windows, "setup.sh", tap, false, true, false},
      {"tap, agreed", DeviceType::windows, "setup.sh", tap, true, true, true},
      {"enter, dismissed", DeviceType::windows, "Tool.AppImage", enter, std::nullopt, true, false},
      {"menu, declined", DeviceType::windows, "app.desktop", menu, false, true, false},
      {"a document is not asked about", DeviceType::windows, "report.pdf", tap, std::nullopt, false,
       true},
      {"this device, declined", DeviceType::thisDevice, "install.exe", tap, false, true, false},
      {"this device, agreed", DeviceType::thisDevice, "install.exe", enter, true, true, true},
      {"a peer's name that reverses itself", DeviceType::windows, "photo\u202Egpj.sh", tap, false,
       true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui = std::make_shared<FakeUiPort>();
    ui->queueYesNo(c.answer);
    opened.clear();
    openWith({file("r", c.file)}, c.type);
    c.open(*this);
    untilIdle();
    const auto titles = yesNoTitles();
    ASSERT_EQ(titles.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(titles[0], i18n::t().browser.openProgramTitle(
                               isolatedPeerText(QString::fromStdString(c.file)).toStdString()));
      // The override must not get into the title, where it would turn round the text that follows
      // it.
      EXPECT_EQ(titles[0].find("\u202E"), std::string::npos);
    }
    // A remote file opens through its local copy, this device's through the source.
    std::size_t openings = opened.size();
    for (const auto& call : source->changes()) openings += call.op == "open" ? 1 : 0;
    // The count has to be exactly one, so a file opened along both routes would fail as well.
    EXPECT_EQ(openings, c.opens ? 1u : 0u);
    page.reset();
  }
}

// A name's ending, the file's first bytes or its execute permission is each enough for a yes. The
// ending counts in any letter case (run.SH) and with a dot behind it (trailing.bat.), and
// launcher.txt shows that a harmless ending does not outweigh the content.
TEST(EntrySafety, FilesThatRunAsProgramsAreKnownByNameAndByContent) {
  const fs::path dir =
      fs::temp_directory_path() / ("qv_entry_safety_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  struct Case {
    std::string name;
    std::string content;
    bool executable;
    bool program;
  };
  // The binary case splits its literal after \x7f, since a hex escape would otherwise take the E
  // that follows as one more digit.
  const std::vector<Case> cases{
      {"notes.txt", "hello", false, false},
      {"photo.JPG", "\xff\xd8", false, false},
      {"run.SH", "echo", false, true},
      {"Setup.EXE", "", false, true},
      {"pkg.deb", "", false, true},
      {"tool.jar", "", false, true},
      {"trailing.bat.", "", false, true},
      {"script", "#!/bin/sh\necho", false, true},
      {"binary",
       "\x7f"
       "ELF\x02\x01",
       false, true},
      {"launcher.txt", "[Desktop Entry]\nExec=x", false, true},
      {"plain-but-executable", "data", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / c.name;
    writeText(path, c.content);
    // The content "data" and the bare name give nothing away, so this one permission bit alone
    // must decide the case.
    if (c.executable) fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
    EXPECT_EQ(runsAsProgram(path.string(), c.name), c.program);
  }
  // By name alone when there is no file to read.
  EXPECT_TRUE(runsAsProgram({}, "x.AppImage"));
  EXPECT_FALSE(runsAsProgram({}, "x.pdf"));
  fs::remove_all(dir);
}

TEST(LocalSaves, SavingIntoAFolderTakesTheFirstFreeNameAndNeverOverwrites) {
  const fs::path dir = fs::temp_directory_path() / ("qv_local_saves_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "to");
  writeText(dir / "copy", "new bytes");
  writeText(dir / "to" / "report.pdf", "old 1");
  writeText(dir / "to" / "report-2.pdf", "old 2");
  // An unfinished .part file holds its name too. With report.pdf, report-2.pdf and
  // report-3.pdf.part present, the first free name is report-4.pdf.
  writeText(dir / "to" / "report-3.pdf.part", "partial");
  EXPECT_EQ(saveUnique(dir / "copy", dir / "to", "report.pdf"), dir / "to" / "report-4.pdf");
  EXPECT_EQ(readText(dir / "to" / "report-4.pdf"), "new bytes");
  EXPECT_EQ(readText(dir / "to" / "report.pdf"), "old 1");
  // The same save again moves on to -5, because -4 exists by now.
  EXPECT_EQ(saveUnique(dir / "copy", dir / "to", "report.pdf"), dir / "to" / "report-5.pdf");

  // Over an existing file: replaced whole; a failed copy leaves the old file and no sibling.
  saveReplacing(dir / "copy", dir / "to" / "report.pdf");
  EXPECT_EQ(readText(dir / "to" / "report.pdf"), "new bytes");
  EXPECT_THROW(saveReplacing(dir / "missing", dir / "to" / "report-2.pdf"), fs::filesystem_error);
  EXPECT_EQ(readText(dir / "to" / "report-2.pdf"), "old 2");
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "to")) ++files;
  EXPECT_EQ(files, 5);  // report, -2, -3.part, -4, -5
  fs::remove_all(dir);
}

TEST_F(BrowserActionsTest, SaveAndShareOfAMixedSelectionActOnItsFiles) {
  openWith({folder("r", "sub"), file("r", "a.txt"), file("r", "b.txt")});
  EXPECT_FALSE(page->selectionHasFiles());  // nothing selected yet
  page->selectAll();
  ASSERT_TRUE(page->selectionHasFiles());

  // Share: the local copies of the two files go to the clipboard.
  actions->shareSelectedAction();
  untilIdle();
  const auto clipboard = ui->clipboardFiles();
  ASSERT_EQ(clipboard.size(), 2u);
  // The copies hold their entries' paths, so the contents also prove the order on the clipboard
  // and that the folder was passed over.
  EXPECT_EQ(readText(clipboard[0]), "a.txt");
  EXPECT_EQ(readText(clipboard[1]), "b.txt");
  EXPECT_EQ(infoSnacks,
            std::vector<std::string>{std::string(i18n::t().common.copiedToClipboard())});
  EXPECT_FALSE(page->selectionMode());

  // Save: both files into the picked folder, beside what is there.
  writeText(base / "out" / "a.txt", "mine");
  // Sharing ended selection mode, so the entries have to be selected anew.
  page->selectAll();
  ui->queueFolder((base / "out").string());
  actions->saveSelectedAction();
  untilIdle();
  EXPECT_EQ(readText(base / "out" / "a.txt"), "mine");
  // "a.txt" is taken by the user's own file, so the copy gets the first free number. b.txt meets
  // nothing and keeps its name.
  EXPECT_EQ(readText(base / "out" / "a-2.txt"), "a.txt");
  EXPECT_EQ(readText(base / "out" / "b.txt"), "b.txt");
  EXPECT_EQ(ui->countOf("pickFolder"), 1);
  EXPECT_TRUE(snacks.empty());
  EXPECT_FALSE(page->selectionMode());

  // A selection of folders only: nothing to save.
  page->enterSelectionMode(qkey("sub"));
  EXPECT_FALSE(page->selectionHasFiles());
  actions->saveSelectedAction();
  untilIdle();
  // Still one, from the save before: with no file selected the user is not asked for a folder.
  EXPECT_EQ(ui->countOf("pickFolder"), 1);
}

TEST_F(BrowserActionsTest, ALaterTapWinsOverAnEarlierOne) {
  openWith({file("r", "a.txt"), file("r", "b.txt")});
  // Nothing is awaited between the two taps, so the second comes before the test has let the first
  // one finish.
  actions->openEntryAction(qkey("a.txt"));
  actions->openEntryAction(qkey("b.txt"));
  untilIdle();
  ASSERT_TRUE(shell::testing::waitUntil([&] {
    settle();
    return !opened.empty();
  }));
  // Gives a late opening of a.txt the chance to show up; without it the count below could be right
  // too early.
  settle();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(readText(opened[0]), "b.txt");
}

}  // namespace
}  // namespace qv::screens::testing
