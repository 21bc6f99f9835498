// Dragging files out of the browser page: which files a drag carries and in which order, what
// it offers the platform, when it may start, and that the access a drag of this device's files
// holds goes back exactly once, whichever end comes first.

#include "screens/transfers/browser_file_drag.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QStringList>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/download_cache.hpp"
#include "client/tests/support/app_core.hpp"
#include "client/tests/support/download_only_source.hpp"
#include "platform/keep_awake/keep_awake.hpp"
#include "platform/logger/testing/log_capture.hpp"
#include "screens/browser/tests/support/browser_fixture.hpp"
#include "screens/transfers/drag_out.hpp"
#include "screens/transfers/drop_reader.hpp"

namespace qv::screens::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QString keyOf(const std::string& path) {
  // A key is the root id, a NUL and the relative path. The NUL is added as a char, because the
  // string literal "\0" would append nothing.
  return QString::fromStdString(std::string("r") + '\0' + path);
}

// Read in binary so the bytes compare exactly. A missing file gives an empty text, which then
// fails the comparison.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> pathsOf(const std::vector<QUrl>& uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    auto path = localPathOfDroppedUri(uri);
    // A URI that is not local becomes "?" instead of being dropped, so counts and positions still
    // match the drag.
    paths.push_back(path ? path->string() : "?");
  }
  return paths;
}
std::vector<std::string> namesOf(const std::vector<QUrl>& uris) {
  std::vector<std::string> names;
  for (const auto& path : pathsOf(uris)) names.push_back(fs::path(path).filename().string());
  return names;
}

// The platform's drag, as the test scripts it: `during` runs inside the drag, where the
// nested event loop of a real drag would run timers and delete items.
class ScriptedPlatform : public DragPlatform {
 public:
  // Copies of what one drag offered, since the MIME data itself is destroyed when `run` returns.
  struct Drag {
    std::vector<QUrl> uris;
    QStringList formats;
    QByteArray marker;
    Qt::DropActions offered;
  };
  bool held = true;
  std::vector<Drag> drags;
  std::function<void()> during;

  bool buttonHeld() const override { return held; }
  Qt::DropAction run(std::unique_ptr<QMimeData> data, const QImage&,
                     Qt::DropActions offered) override {
    const auto urls = data->urls();
    drags.push_back({std::vector<QUrl>(urls.begin(), urls.end()), data->formats(),
                     data->data(QString::fromLatin1(kOwnDragMimeType)), offered});
    // Runs after the drag is recorded and before `run` returns, so a test can look at the state,
    // move the clock or delete the tile in the middle of a drag.
    if (during) during();
    return Qt::CopyAction;
  }
};

// Files answered by the test; counts the releases of what holds them.
class ScriptedFiles : public DragFileProvider {
 public:
  std::vector<std::vector<std::string>> asked;  // the entries' paths of each preparation
  std::function<void(DragPaths)> ready;
  int releases = 0;

  std::function<void()> prepare(std::vector<LocalFileItem> items,
                                std::function<void(DragPaths)> answer) override {
    std::vector<std::string> paths;
    for (const auto& item : items) paths.push_back(item.entry.relativePath);
    asked.push_back(paths);
    // The callback is only stored, which keeps the drag in its preparing state until the test
    // calls `answer`.
    ready = std::move(answer);
    // Each call counts, so a double release shows up as 2 instead of being hidden.
    return [this] { ++releases; };
  }
  // Answers each asked entry with a path of the same name, except those in `missing`.
  void answer(const std::set<std::string>& missing = {}) {
    DragPaths paths;
    // The newest preparation is answered, so `prepare` must have run before. A missing entry keeps
    // its place as an empty value, as `DragPaths` requires.
    for (const auto& path : asked.back()) {
      if (missing.contains(path)) {
        paths.push_back(std::nullopt);
      } else {
        paths.push_back("/held/" + path);
      }
    }
    ready(std::move(paths));
  }
};

// Downloads whose bytes name their file; counts what it was asked for.
class NamedBytes : public qv::testing::DownloadOnlySource {
 public:
  // Atomic because downloads raise it on the app loop while the test thread reads it.
  std::atomic<int> opens{0};
  std::set<std::string> failing;  // app loop only
  DeviceType peerDeviceType() const override { return DeviceType::windows; }
  asio::awaitable<FileContentStream> openContent(FileRootDto, FileEntryDto entry,
                                                 CancelTokenPtr) override {
    ++opens;
    if (failing.contains(entry.relativePath)) throw std::runtime_error("peer went away");
    const std::string bytes = contentOf(entry.relativePath);
    const auto length = static_cast<std::int64_t>(bytes.size());
    co_return FileContentStream{bytesReader(bytes), length};
  }
  static std::string contentOf(const std::string& path) { return "the bytes of " + path; }
};

// Runs a real `BrowserFileDrag` against a scripted platform and the fixture's clock. By default
// files come through a real `DownloadCache` over `NamedBytes`; after `scriptFiles` they come from
// `ScriptedFiles`, and nothing is downloaded.
class BrowserFileDragTest : public BrowserFixture {
 protected:
  BrowserFileDragTest() {
    // The process id keeps test processes running side by side out of each other's folders.
    // Whatever an earlier process with the same id left is removed first.
    base = fs::temp_directory_path() / ("qv_file_drag_" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    makeDownloads = [this] {
      // Kept in the fixture as well, so that `downloadOf` can look into the same cache the page
      // uses. It stays null until the page asks for its downloads.
      cache = std::make_shared<DownloadCache>(
          loop.executor(), bytes, std::make_shared<DownloadSessions>(base / "sessions"),
          std::make_shared<KeepAwake>(std::make_shared<NoopKeepAwakeBackend>()), ui);
      return cache;
    };
    drag->setPlatform(platform);
    drag->setClock(clock);
    drag->setAccessBound(kBound);
  }
  ~BrowserFileDragTest() override {
    // The order matters: the drag goes before the page it points to, pending work is then settled,
    // and the cache is dropped on its own loop before its folder is deleted.
    drag.reset();
    page.reset();
    settle();
    if (source) source->onLoop([&] { cache.reset(); });
    fs::remove_all(base);
  }

  // The remote root "r" opened on its folder with these entries.
  void openWith(std::vector<FileEntryDto> entries) {
    open({root("r", "Share")});
    // The listing request must have arrived before it can be answered, and the drag gets its
    // controller only once the entries are there.
    untilRequests(1);
    answer(0, std::move(entries));
    drag->setController(page.get());
  }
  void scriptFiles() {
    // `files` is read when a drag asks for its provider, so a test may replace it between cases.
    drag->setProviderFactory([this](BrowserController&) { return files; });
  }
  void begin(const std::string& path) {
    drag->setEntryKey(keyOf(path));
    drag->begin();
  }
  bool untilDrags(std::size_t count) {
    return shell::testing::waitUntil([&] {
      // Settling inside the condition lets queued work run on each try. Without it the drag's
      // start might never be reached.
      settle();
      return platform->drags.size() >= count;
    });
  }
  DownloadItemPtr downloadOf(const FileEntryDto& entry) {
    // The cache is looked up on the app loop, where its downloads are handled.
    return source->onLoop([&] { return cache ? cache->findDownload(entry) : nullptr; });
  }

  // Differs from the 60 s default, so a hold that ignored the configured bound would fail the
  // timing checks.
  static constexpr std::chrono::milliseconds kBound{5000};
  fs::path base;
  std::shared_ptr<NamedBytes> bytes = std::make_shared<NamedBytes>();
  std::shared_ptr<DownloadCache> cache;
  std::shared_ptr<ScriptedPlatform> platform = std::make_shared<ScriptedPlatform>();
  std::shared_ptr<ScriptedFiles> files = std::make_shared<ScriptedFiles>();
  std::unique_ptr<BrowserFileDrag> drag = std::make_unique<BrowserFileDrag>();
};

// Drags the same file three times through the real cache: first with no copy, then with a complete
// one, then after the copy was deleted. The count of opened streams tells whether the peer was
// asked again.
TEST_F(BrowserFileDragTest, APeersFileIsDownloadedFirstAndOfferedAsItsCompleteCopyOnly) {
  const auto b = file("r", "b.txt");
  openWith({file("r", "a.txt"), b});
  std::vector<bool> draggingInside;
  platform->during = [&] { draggingInside.push_back(drag->dragging()); };

  begin("b.txt");
  // The download ends on another thread and its answer has to come back, so right after `begin`
  // the drag is still preparing.
  EXPECT_TRUE(drag->preparing());
  ASSERT_TRUE(untilDrags(1));
  const auto& first = platform->drags[0];
  ASSERT_EQ(first.uris.size(), 1u);
  const std::string copy = pathsOf(first.uris)[0];
  // The page's own completed download, whole, under its name; never a part file.
  EXPECT_EQ(fs::path(copy).filename(), "b.txt");
  EXPECT_EQ(readText(copy), NamedBytes::contentOf("b.txt"));
  auto item = downloadOf(b);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->status, DownloadStatus::completed);
  EXPECT_EQ(item->localPath, copy);
  // Copy only, marked as ours, files only.
  EXPECT_EQ(first.offered, Qt::CopyAction);
  EXPECT_EQ(first.marker, "1");
  EXPECT_TRUE(first.formats.contains("text/uri-list"));
  // One entry that is true shows that the platform ran once and that the flag was set before it
  // was called.
  EXPECT_EQ(draggingInside, std::vector<bool>{true});
  EXPECT_FALSE(drag->dragging());
  EXPECT_FALSE(drag->preparing());

  // Again: the copy is offered without asking the peer.
  begin("b.txt");
  ASSERT_TRUE(untilDrags(2));
  EXPECT_EQ(pathsOf(platform->drags[1].uris), std::vector<std::string>{copy});
  // Still 1 after two drags, so the second was served from the finished copy.
  EXPECT_EQ(bytes->opens, 1);

  // The copy is gone: it is fetched again rather than offered as a missing file.
  fs::remove(copy);
  // The cache still knows this download as completed, so only a look at the disk can show that the
  // file is gone.
  begin("b.txt");
  ASSERT_TRUE(untilDrags(3));
  EXPECT_EQ(bytes->opens, 2);
  EXPECT_EQ(readText(pathsOf(platform->drags[2].uris)[0]), NamedBytes::contentOf("b.txt"));
}

TEST_F(BrowserFileDragTest, ASelectionDragCarriesTheDraggedFileFirstAndNoFolders) {
  openWith({file("r", "a.txt"), file("r", "b.txt"), file("r", "c.txt"), folder("r", "d")});
  // Selection mode starts with a.txt, and the toggles add c.txt and the folder d, which makes
  // three selected entries.
  page->enterSelectionMode(keyOf("a.txt"));
  page->toggleEntrySelection(keyOf("c.txt"));
  page->toggleEntrySelection(keyOf("d"));

  // b is not selected: the drag selects it and anchors the range there.
  begin("b.txt");
  ASSERT_TRUE(untilDrags(1));
  // The dragged tile leads and the others follow in page order. The folder d is selected but not
  // carried.
  EXPECT_EQ(namesOf(platform->drags[0].uris),
            (std::vector<std::string>{"b.txt", "a.txt", "c.txt"}));
  EXPECT_EQ(page->anchorKey(), keyOf("b.txt"));
  // The three from before and b.txt, which the drag added. The folder counts here although it was
  // not dragged.
  EXPECT_EQ(page->selectedKeys().size(), 4u);

  // A selected one leads; the selection stays as it is.
  begin("c.txt");
  ASSERT_TRUE(untilDrags(2));
  EXPECT_EQ(namesOf(platform->drags[1].uris),
            (std::vector<std::string>{"c.txt", "a.txt", "b.txt"}));
  EXPECT_EQ(page->selectedKeys().size(), 4u);

  // Outside selection mode a drag is its tile's file alone; a folder is never dragged.
  page->leaveSelectionMode();
  begin("c.txt");
  ASSERT_TRUE(untilDrags(3));
  EXPECT_EQ(namesOf(platform->drags[2].uris), std::vector<std::string>{"c.txt"});
  // `dragEntries` returns an empty list for a folder tile, so there is nothing to prepare and the
  // count stays at the three drags before.
  begin("d");
  settle();
  EXPECT_FALSE(drag->preparing());
  EXPECT_EQ(platform->drags.size(), 3u);
}

// Each case selects a.txt and b.txt, drags a.txt and disturbs one step between `begin` and the
// files being ready. An empty `dragged` means the platform must not be called.
TEST_F(BrowserFileDragTest, ADragStartsOnlyOnceItsFileIsReadyWithTheButtonStillHeld) {
  enum class Step { none, letGo, buttonUp, ownMissing, otherMissing, beginAgain, pageGone };
  struct Case {
    const char* name;
    Step step;
    std::vector<std::string> dragged;  // empty: no drag
  };
  const std::vector<Case> cases{
      {"ready and held", Step::none, {"a.txt", "b.txt"}},
      {"the button let go while preparing", Step::letGo, {}},
      {"the button up when the files are ready", Step::buttonUp, {}},
      {"the tile's own file not available", Step::ownMissing, {}},
      {"another file not available", Step::otherMissing, {"a.txt"}},
      {"a second start while preparing", Step::beginAgain, {"a.txt", "b.txt"}},
      {"the page gone", Step::pageGone, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own provider, platform and drag, so counts and a cleared `held` do not
    // leak into the next one.
    files = std::make_shared<ScriptedFiles>();
    platform = std::make_shared<ScriptedPlatform>();
    drag = std::make_unique<BrowserFileDrag>();
    drag->setPlatform(platform);
    drag->setClock(clock);
    openWith({file("r", "a.txt"), file("r", "b.txt")});
    scriptFiles();
    page->enterSelectionMode(keyOf("a.txt"));
    page->toggleEntrySelection(keyOf("b.txt"));
    // Done before `begin`, so this case tests a start on a page that is already closing down.
    if (c.step == Step::pageGone) page->unmount();

    begin("a.txt");
    if (c.step == Step::beginAgain) drag->begin();
    if (c.step == Step::letGo) drag->end();
    // Unlike `end`, this tells the drag nothing. It can notice only by asking the platform when
    // the files are ready.
    if (c.step == Step::buttonUp) platform->held = false;
    // Where no preparation was asked for there is no callback to call, and `answer` would read the
    // back of an empty list.
    if (!files->asked.empty()) {
      // Still one after the second `begin`, which must not start another preparation.
      EXPECT_EQ(files->asked.size(), 1u);
      // Without the tile's own a.txt the whole drag is dropped, while without b.txt it goes on
      // with a.txt alone.
      files->answer(c.step == Step::ownMissing     ? std::set<std::string>{"a.txt"}
                    : c.step == Step::otherMissing ? std::set<std::string>{"b.txt"}
                                                   : std::set<std::string>{});
    }
    settle();
    if (c.dragged.empty()) {
      EXPECT_TRUE(platform->drags.empty());
    } else {
      ASSERT_EQ(platform->drags.size(), 1u);
      EXPECT_EQ(namesOf(platform->drags[0].uris), c.dragged);
    }
    EXPECT_FALSE(drag->preparing());
    // Whatever held the files went back once, drag or no drag.
    EXPECT_EQ(files->releases, files->asked.empty() ? 0 : 1);
    page.reset();
    settle();
  }
}

// Ends a drag in five ways and counts the releases at three points: before the files are answered,
// inside the platform's run, and after everything is over. The final count must be 1 in each case.
TEST_F(BrowserFileDragTest, ALocalFilesAccessGoesBackOnceWhicheverEndComesFirst) {
  enum class End { dragReturns, tileGoneWhilePreparing, tileReused, tileGoneDuringDrag, noEnd };
  struct Case {
    const char* name;
    End end;
    // Checked only in cases where a drag runs. Just the expired bound releases while the platform
    // is still busy.
    int releasedInside;  // while the platform's drag still runs
    bool forced;
  };
  const std::vector<Case> cases{
      {"the drag returns", End::dragReturns, 0, false},
      {"the tile goes before the drag starts", End::tileGoneWhilePreparing, 0, false},
      {"the tile shows another entry before the drag starts", End::tileReused, 0, false},
      {"the tile goes during the drag", End::tileGoneDuringDrag, 0, false},
      {"the platform reports no end", End::noEnd, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log::LogCapture logs;
    files = std::make_shared<ScriptedFiles>();
    platform = std::make_shared<ScriptedPlatform>();
    drag = std::make_unique<BrowserFileDrag>();
    drag->setPlatform(platform);
    drag->setClock(clock);
    drag->setAccessBound(kBound);
    openWith({file("r", "a.txt"), file("r", "b.txt")});
    scriptFiles();
    // Starts at -1 so that a `during` that never ran cannot pass for a count of 0.
    int releasedInside = -1;
    platform->during = [&] {
      // Destroys the object whose drag is on the call stack. The files must stay held until the
      // platform returns, because the target may still be reading them.
      if (c.end == End::tileGoneDuringDrag) drag.reset();
      if (c.end == End::noEnd) {
        // At 4999 ms the access must still be held, and the next millisecond reaches the 5000 ms
        // bound and forces the release.
        clock->advance(kBound - 1ms);
        EXPECT_EQ(files->releases, 0);
        clock->advance(1ms);
      }
      releasedInside = files->releases;
    };

    begin("a.txt");
    if (c.end == End::tileGoneWhilePreparing) drag.reset();
    if (c.end == End::tileReused) drag->setEntryKey(keyOf("b.txt"));
    // Losing the tile or showing another entry must release at once, without waiting for the files
    // to be answered.
    EXPECT_EQ(files->releases,
              c.end == End::tileGoneWhilePreparing || c.end == End::tileReused ? 1 : 0);
    files->answer();  // a late answer after the tile went changes nothing
    settle();
    const bool dragged = c.end != End::tileGoneWhilePreparing && c.end != End::tileReused;
    EXPECT_EQ(platform->drags.size(), dragged ? 1u : 0u);
    if (dragged) {
      EXPECT_EQ(releasedInside, c.releasedInside);
    }
    EXPECT_EQ(files->releases, 1);
    // Moves 10 s on, past the 5 s bound, so a timer left running would fire now and raise the
    // count to 2.
    clock->advance(kBound * 2);
    drag.reset();
    EXPECT_EQ(files->releases, 1);
    bool warned = false;
    // The warning belongs to the forced release alone. An ordinary end that logged it would be
    // caught here too.
    for (const auto& record : logs.of("BrowserFileDragItem")) {
      if (record.level == log::Level::warning &&
          record.message.find("not reported") != std::string::npos)
        warned = true;
    }
    EXPECT_EQ(warned, c.forced);
    page.reset();
    settle();
  }
}

// Sends each path to a URI and back through `localPathOfDroppedUri`. The names hold characters
// with a meaning in URIs (#, %, ?), a UTF-8 letter, and the bytes ff fe, which are not valid
// UTF-8.
TEST(DragOutDataTest, FileUrisKeepEveryNameByteForByte) {
  const std::vector<std::string> paths{"/tmp/plain.txt", "/tmp/a b/c#d%e.txt",
                                       "/tmp/100% done?.txt", "/tmp/caf\xc3\xa9.txt",
                                       "/tmp/raw\xff\xfe.bin"};
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    const QUrl uri = fileUri(path);
    EXPECT_TRUE(uri.isValid());
    // An empty host gives the form with three slashes. A path part taken for a host would be
    // refused when read back.
    EXPECT_TRUE(uri.host().isEmpty());
    // Encoded to bytes and parsed anew, as happens when the URI passes through a drag as text.
    const auto back = localPathOfDroppedUri(QUrl::fromEncoded(uri.toEncoded()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->string(), path);
  }
  auto data = dragMimeData({"/tmp/a b", "/tmp/c#"});
  EXPECT_TRUE(isOwnDrag(data.get()));
  // In text/uri-list each line ends with CR LF, the last one too.
  EXPECT_EQ(data->data("text/uri-list"), "file:///tmp/a%20b\r\nfile:///tmp/c%23\r\n");
}

// This device's files: each shared root stays open from the moment its path is handed out
// until the release, and a file the shared-folder checks refuse is left out.
TEST(LocalDragFilesTest, TheSharedRootStaysOpenFromTheAnswerUntilTheRelease) {
  shell::testing::qtApp();
  log::LogCapture logs;
  qv::testing::AppCore core{"Drag"};
  const fs::path share = core.home / "share";
  fs::create_directories(share / "docs");
  // The temporary stream closes at the end of the statement, so the byte is on file before the
  // folder is shared.
  std::ofstream(share / "docs" / "a.txt") << "a";
  std::ofstream(share / "b.txt") << "b";
  const std::string rootId = core.shareFolder(share);
  const FileRootDto shared{rootId, "share", std::nullopt};
  auto source = std::make_shared<LocalFileSource>(core.container);
  shell::QtBridge bridge{core.loop.executor()};
  LocalDragFiles provider(&bridge, source);
  const auto entry = [&](const std::string& path) {
    return FileEntryDto(rootId, path, fs::path(path).filename().string(), FileEntryKind::file, "",
                        1, 1, std::nullopt);
  };
  // Descriptors of this process open on the shared folder or inside it.
  const std::string sharePath = fs::canonical(share).string();
  const auto openOnShare = [&] {
    int count = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      // A descriptor can close between the listing and the read of its link. The error code lets
      // such an entry be skipped instead of throwing.
      std::error_code ec;
      const auto target = fs::read_symlink(fd.path(), ec).string();
      // `rfind` with position 0 tests for a prefix only, which counts the folder itself and what
      // lies inside it.
      if (!ec && target.rfind(sharePath, 0) == 0) ++count;
    }
    return count;
  };
  // Sharing the folder may itself keep descriptors open, so later counts are compared with this
  // one and not with zero.
  const int before = openOnShare();

  std::optional<DragPaths> paths;
  auto release = provider.prepare(
      {{shared, entry("docs/a.txt")}, {shared, entry("gone.txt")}, {shared, entry("b.txt")}},
      [&](DragPaths answered) { paths = std::move(answered); });
  ASSERT_TRUE(shell::testing::waitUntil([&] { return paths.has_value(); }));
  EXPECT_EQ(*paths, (DragPaths{fs::canonical(share / "docs" / "a.txt").string(), std::nullopt,
                               fs::canonical(share / "b.txt").string()}));
  EXPECT_GT(openOnShare(), before);
  EXPECT_EQ(logs.of("BrowserFileDragItem").size(), 1u);  // the missing file's refusal
  release();
  // Waited for, because the roots are closed on another thread some time after `release` returns.
  EXPECT_TRUE(shell::testing::waitUntil([&] { return openOnShare() == before; }));

  // Given back before the paths were known: nothing stays open.
  std::optional<DragPaths> early;
  auto giveBack = provider.prepare({{shared, entry("b.txt")}},
                                   [&](DragPaths answered) { early = std::move(answered); });
  // Called without waiting for the answer. `ready` must still come, and the root must close even
  // if it was opened only after this call.
  giveBack();
  ASSERT_TRUE(shell::testing::waitUntil([&] { return early.has_value(); }));
  EXPECT_TRUE(shell::testing::waitUntil([&] { return openOnShare() == before; }));
}

}  // namespace
}  // namespace qv::screens::testing
