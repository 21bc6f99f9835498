// The browser page as the program shows it (its session, controller and QML page in a
// window), measured beside the core alone in the same run:
//  - a file downloaded from a real host core over loopback TLS through the page (its tile
//    shows the progress) against the page's download manager driven on the app loop with no
//    page at all;
//  - the folder of those entries downloaded from its tile's action on the page, against the
//    page's download manager downloading it on the app loop with no page (the host's content
//    limit lifted, as in the folder benchmark);
//  - a folder of many entries opened on the page, to the first frame that shows its rows,
//    against the bare listing request of the same folder, and its time after the listing
//    against a plain ListView given as many rows;
//  - a listing of 100,000 entries (a fake source) scrolled to its end: the delegates that
//    exist, against a plain ListView over as many rows;
//  - Shift+Down repeated over those entries: the GUI thread's CPU time per step, with and
//    without the frame, against a plain ListView moving its current row.
// Prints every round and the medians; asserts nothing.
// Usage: browser_page_bench <shared folder> <rounds> <big file name> <folder name>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QStringListModel>
#include <QTest>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#endif

#include "bench/lib/gui_bench.hpp"
#include "bench/lib/screens_app.hpp"
#include "client/download_cache.hpp"
#include "client/download_sessions.hpp"
#include "client/tests/transfer_cores.hpp"
#include "platform/keep_awake/keep_awake.hpp"
#include "platform/logger/logger.hpp"
#include "screens/browser/browser_page_session.hpp"
#include "screens/browser/browser_settings.hpp"
#include "screens/browser/tests/support/fake_file_source.hpp"
#include "shell/app_context.hpp"
#include "shell/qml_modules.hpp"
#include "shell/qt_bridge.hpp"

namespace {

using namespace qv;
using namespace qv::screens;
using bench::Clock;
using bench::msSince;
using bench::Stats;

constexpr int kWindowWidth = 1024;
constexpr int kWindowHeight = 700;
constexpr int kDownloadLimitMs = 600'000;
constexpr int kListLimitMs = 60'000;
constexpr int kFrameLimitMs = 1'000;
constexpr int kManyEntries = 100'000;
constexpr int kScrollSteps = 40;
constexpr int kKeySteps = 300;
// Longer than the page's entrance.
constexpr int kSettleMs = 400;

// The page's download manager, made on the app loop from the client core's registry, as the
// program makes it when a device opens.
std::function<std::shared_ptr<DownloadCache>()> downloadsMaker(qv::testing::AppCore& core,
                                                               std::shared_ptr<FileSource> source) {
  return [&core, source]() -> std::shared_ptr<DownloadCache> {
    return std::make_shared<DownloadCache>(
        core.loop.executor(), source,
        bench::borrowed(core.container.read(downloadSessionsProvider)),
        bench::borrowed(core.container.read(keepAwakeProvider)),
        bench::borrowed(core.container.read(uiPortProvider)));
  };
}

const char* kPlainList = R"(
import QtQuick
ListView {
    width: 1024; height: 700
    reuseItems: true
    keyNavigationEnabled: true
    focus: true
    clip: true
    delegate: Rectangle {
        required property string display
        required property int index
        width: ListView.view.width; height: 56
        color: ListView.isCurrentItem ? "#dde" : "white"
        Text { anchors.verticalCenter: parent.verticalCenter; x: 16; text: parent.display }
    }
}
)";

// QV_BENCH_GRIND=1 under `valgrind --tool=callgrind --collect-atstart=no` counts only the GUI
// thread's work from a folder's rows in the model to the frame that shows them.
bool grinding() {
  static const bool grind = qEnvironmentVariableIsSet("QV_BENCH_GRIND");
  return grind;
}
void grindToggle() {
#if __has_include(<valgrind/callgrind.h>)
  if (grinding()) CALLGRIND_TOGGLE_COLLECT;
#endif
}

class Bench {
 public:
  Bench(const std::filesystem::path& share, std::string bigFile, std::string folderName)
      : cores_(bench::coresSharing(share)),
        bridge_(cores_.client.loop.executor()),
        bigFile_(std::move(bigFile)),
        folder_(std::move(folderName)) {
    engine_.addImportPath(QStringLiteral("qrc:/"));
  }

  // ---- the 1 GiB download ----
  double downloadByCore() {
    const FileRootDto root = cores_.root();
    const FileEntryDto entry = cores_.entryAt("", bigFile_);
    auto make = downloadsMaker(cores_.client, cores_.opened.source);
    std::atomic<bool> done{false};
    std::shared_ptr<DownloadCache> cache;
    int listener = -1;
    const auto start = Clock::now();
    cores_.client.sync([&] {
      cache = make();
      listener = cache->addListener([&] {
        auto item = cache->findDownload(entry);
        if (item && item->status == DownloadStatus::completed) done = true;
      });
      cache->enqueueDownload(root, entry);
      return 0;
    });
    const bool ok = bench::spinUntil([&] { return done.load(); }, kDownloadLimitMs);
    const double ms = msSince(start);
    cores_.client.onLoop(cache->disposeDownloads());
    cores_.client.sync([&] {
      cache->removeListener(listener);
      cache.reset();
      return 0;
    });
    return ok ? ms : -1;
  }

  double downloadByPage() {
    Page page = open("");
    if (!page.session) return -1;
    const QString key = QString::fromStdString(cores_.rootId + '\0' + bigFile_);
    const auto start = Clock::now();
    page.actions()->downloadEntryAction(key);
    const bool ok = bench::spinUntil(
        [&] { return page.controller()->downloadState(key).value("status") == "completed"; },
        kDownloadLimitMs);
    const double ms = msSince(start);
    close(page);
    return ok ? ms : -1;
  }

  // ---- a folder of many small files ----
  // Files per second of the folder downloaded by the page's download manager alone on the
  // app loop, the folder's download started there.
  double folderByCore() {
    const FileRootDto root = cores_.root();
    const FileEntryDto folder = cores_.entryAt("", folder_);
    auto make = downloadsMaker(cores_.client, cores_.opened.source);
    std::shared_ptr<DownloadCache> cache;
    const auto start = Clock::now();
    cores_.client.sync([&] {
      cache = make();
      asio::co_spawn(cores_.client.loop.executor(), cache->downloadFolder(root, folder),
                     asio::detached);
      return 0;
    });
    const int files = waitForFolder([cache] { return cache; }, folder);
    const double ms = msSince(start);
    cores_.client.onLoop(cache->disposeDownloads());
    cores_.client.sync([&] {
      cache.reset();
      return 0;
    });
    return files > 0 ? files / (ms / 1000) : -1;
  }

  // The same folder downloaded from its tile's action on the page (the tiles follow every
  // file's state), to the same end.
  double folderByPage() {
    Page page = open("");
    if (!page.session) return -1;
    const FileEntryDto folder = cores_.entryAt("", folder_);
    const QString key = QString::fromStdString(cores_.rootId + '\0' + folder_);
    const auto start = Clock::now();
    page.actions()->downloadEntryAction(key);
    const int files = waitForFolder(page.controller()->downloadsOnLoop(), folder);
    const double ms = msSince(start);
    close(page);
    return files > 0 ? files / (ms / 1000) : -1;
  }

  // Polls (from the GUI thread, as often for both sides) until the folder is listed and every
  // file of it is completed: their number, or 0 past the limit.
  int waitForFolder(const std::function<std::shared_ptr<DownloadCache>()>& downloads,
                    const FileEntryDto& folder) {
    int files = 0;
    const bool ok = bench::spinUntil(
        [&] {
          return cores_.client.sync([&] {
            auto cache = downloads ? downloads() : nullptr;
            if (!cache || cache->findFolderDownloadGroup(folder) || cache->activeCount() > 0 ||
                cache->queuedCount() > 0 || cache->itemCount() == 0) {
              return false;
            }
            files = 0;
            for (const auto& item : cache->downloads()) {
              if (item->status != DownloadStatus::completed) return false;
              ++files;
            }
            return true;
          });
        },
        kDownloadLimitMs);
    return ok ? files : 0;
  }

  // ---- first rows of a large folder ----
  double bareListing() {
    const auto start = Clock::now();
    auto listing =
        cores_.client.onLoop(cores_.opened.source->listFolder(cores_.rootId, folder_, nullptr));
    const double ms = msSince(start);
    return listing.entries.empty() ? -1 : ms;
  }

  // From the folder's opening to the first frame that shows its rows: the frame whose
  // synchronisation found the rows' tiles in the list.
  std::pair<double, int> firstRows() {
    Page page = open("");
    if (!page.session) return {-1, 0};
    // A person taps a folder on a page that has settled: its listing shown and its 300 ms
    // entrance from the bottom edge over (every frame of which repaints the whole page).
    bench::spinUntil([] { return false; }, kSettleMs);
    auto* list = find(page, "entryList");
    // Where the time goes: the reply in the model, the frame begun (the rows' tiles made
    // by then) and the frame shown.
    std::optional<Clock::time_point> inModel, synced, swapped;
    // The GUI thread's own CPU time from the rows in the model to the frame shown: the tiles'
    // cost without the time other programs on the machine take from it.
    double cpuAtModel = -1;
    double cpuAtFrame = -1;
    QObject context;
    QObject::connect(page.controller()->entries(), &QAbstractItemModel::modelAboutToBeReset,
                     &context, [&] {
                       if (inModel) return;
                       inModel = Clock::now();
                       cpuAtModel = bench::threadCpuMs();
                       grindToggle();
                     });
    const auto rowsShown = [&] {
      return list && !page.controller()->loading() && page.controller()->hasEntries() &&
             page.controller()->entries()->rowCount() > 0 && list->property("count").toInt() > 0 &&
             visibleTiles(list) > 0;
    };
    QObject::connect(
        page.window.get(), &QQuickWindow::beforeSynchronizing, &context,
        [&] {
          if (inModel && !synced && rowsShown()) synced = Clock::now();
        },
        Qt::DirectConnection);
    QObject::connect(
        page.window.get(), &QQuickWindow::frameSwapped, &context,
        [&] {
          if (synced && !swapped) {
            swapped = Clock::now();
            cpuAtFrame = bench::threadCpuMs();
            grindToggle();
          }
        },
        Qt::DirectConnection);
    const auto start = Clock::now();
    page.controller()->openFolder(cores_.rootId, folder_, QString::fromStdString(folder_),
                                  cores_.rootId + '\0' + folder_);
    const bool shown = bench::spinUntil([&] { return swapped.has_value(); }, kListLimitMs);
    const int rows = page.controller()->entries()->rowCount();
    double ms = -1;
    if (shown && inModel) {
      const auto between = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
      };
      ms = between(start, *swapped);
      phases.toModel.add(between(start, *inModel));
      phases.toTiles.add(between(*inModel, *synced));
      phases.toFrame.add(between(*synced, *swapped));
      phases.guiCpu.add(cpuAtFrame - cpuAtModel);
    }
    close(page);
    return {ms, rows};
  }

  struct Phases {
    Stats toModel, toTiles, toFrame, guiCpu;
  } phases;

  // The same step for a plain ListView of one-line rows, in a window of the same size: its one
  // row replaced by the folder's names, to the frame that shows them. What any list of Qt Quick
  // delegates takes once its rows are in the model (the delegates made, the window's next frame
  // requested and drawn): the least the page can add to its listing.
  double plainFirstRows(int rows) {
    if (!plain_) {
      QQmlComponent component(&engine_);
      component.setData(kPlainList, QUrl());
      plain_.reset(qobject_cast<QQuickItem*>(component.create()));
      if (!plain_) {
        std::printf("%s\n", qPrintable(component.errorString()));
        return -1;
      }
      plain_->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&plainRows_)));
      plainWindow_ = std::make_unique<QQuickWindow>();
      plainWindow_->resize(kWindowWidth, kWindowHeight);
      plain_->setParentItem(plainWindow_->contentItem());
    }
    // Shown only for its own rounds, as the page's window is.
    plainWindow_->show();
    const auto hide = qScopeGuard([&] { plainWindow_->hide(); });
    plainRows_.setStringList({QString::fromStdString(folder_)});
    bench::FrameCounter(plainWindow_.get()).nextFrame(kFrameLimitMs);
    bench::spinUntil([] { return false; }, kSettleMs);
    QStringList names;
    names.reserve(rows);
    for (int i = 0; i < rows; ++i) names << QStringLiteral("entry-%1.txt").arg(i);
    bench::FrameCounter frames(plainWindow_.get());
    const auto start = Clock::now();
    plainRows_.setStringList(names);
    if (!frames.nextFrame(kFrameLimitMs)) return -1;
    return msSince(start);
  }

  // ---- 100,000 entries over a fake source ----
  void manyEntries() {
    auto source = std::make_shared<screens::testing::FakeFileSource>(cores_.client.loop.executor(),
                                                                     DeviceType::windows, "Desk");
    source->setInstantListing(FileListDto{listing(kManyEntries), false});
    BrowserServices services;
    services.bridge = &bridge_;
    services.opened = OpenedFileSource{source, {FileRootDto{"root", "Share", 1}}, true, true};
    services.initialRootId = "root";
    Page page = show(std::move(services));
    if (!page.session ||
        !bench::spinUntil([&] { return page.controller()->entries()->rowCount() == kManyEntries; },
                          kListLimitMs)) {
      std::printf("100,000 entries: the page did not show them\n");
      return;
    }
    auto* list = find(page, "entryList");
    const auto pageCounts = scrollThrough(page.window.get(), list);

    std::unique_ptr<QQuickWindow> plainWindow;
    QStringListModel plainRows;
    QStringList names;
    for (int i = 0; i < kManyEntries; ++i) names << QStringLiteral("entry %1").arg(i);
    plainRows.setStringList(names);
    QQmlComponent component(&engine_);
    component.setData(kPlainList, QUrl());
    std::unique_ptr<QObject> plain(component.create());
    auto* plainList = qobject_cast<QQuickItem*>(plain.get());
    if (!plainList) {
      std::printf("%s\n", qPrintable(component.errorString()));
      return;
    }
    plainList->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&plainRows)));
    plainWindow = std::make_unique<QQuickWindow>();
    plainWindow->resize(kWindowWidth, kWindowHeight);
    plainList->setParentItem(plainWindow->contentItem());
    plainWindow->show();
    bench::FrameCounter(plainWindow.get()).nextFrame(kFrameLimitMs);
    const auto plainCounts = scrollThrough(plainWindow.get(), plainList);
    std::printf(
        "100,000 entries scrolled to the end in %d steps: delegates at the top %d, at most %d, "
        "at the end %d (rows on screen about %d); plain ListView (reference): %d, at most %d, "
        "at the end %d\n",
        kScrollSteps, pageCounts.top, pageCounts.most, pageCounts.end, kWindowHeight / 56,
        plainCounts.top, plainCounts.most, plainCounts.end);

    // Shift+Down from the top: the page's keys against the plain list's current row.
    list->setProperty("contentY", list->property("originY"));
    if (auto* holder = find(page, "browserFocus")) holder->forceActiveFocus();
    page.window->requestActivate();
    QTest::keyClick(page.window.get(), Qt::Key_Down);
    const auto pageKeys = keySteps(page.window.get(), Qt::ShiftModifier);
    const int selected = page.controller()->selectedCount();
    plainList->setProperty("currentIndex", 0);
    plainList->forceActiveFocus();
    plainWindow->requestActivate();
    const auto plainKeys = keySteps(plainWindow.get(), Qt::NoModifier);
    std::printf(
        "Shift+Down over 100,000 entries, %d steps (%d selected at the end), GUI thread CPU per "
        "step, median / 95th / worst ms: key handling %.3f / %.3f / %.3f, with its frame "
        "%.3f / %.3f / %.3f; plain ListView Down (reference): key %.3f / %.3f / %.3f, with its "
        "frame %.3f / %.3f / %.3f\n",
        kKeySteps, selected, pageKeys.key.median(), pageKeys.key.at(0.95), pageKeys.key.max(),
        pageKeys.frame.median(), pageKeys.frame.at(0.95), pageKeys.frame.max(),
        plainKeys.key.median(), plainKeys.key.at(0.95), plainKeys.key.max(),
        plainKeys.frame.median(), plainKeys.frame.at(0.95), plainKeys.frame.max());
    close(page);
  }

 private:
  struct Page {
    std::unique_ptr<BrowserSettings> settings;
    BrowserPageSession* session = nullptr;
    std::unique_ptr<QQuickWindow> window;
    BrowserController* controller() const { return session->controller(); }
    BrowserActions* actions() const { return session->actions(); }
  };
  struct Counts {
    int top = 0;
    int most = 0;
    int end = 0;
  };
  struct KeyFigures {
    Stats key;
    Stats frame;
  };

  static std::vector<FileEntryDto> listing(int count) {
    std::vector<FileEntryDto> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const std::string name = "file " + std::to_string(100000 + i) + ".txt";
      entries.emplace_back("root", name, name, FileEntryKind::file, "txt", std::int64_t{1000 + i},
                           std::int64_t{1'700'000'000'000}, std::nullopt);
    }
    return entries;
  }

  Page open(const std::string& path) {
    BrowserServices services;
    services.bridge = &bridge_;
    services.ui = cores_.client.ui;
    services.opened = cores_.opened;
    services.initialRootId = cores_.rootId;
    services.initialPath = path;
    services.makeDownloads = downloadsMaker(cores_.client, cores_.opened.source);
    Page page = show(std::move(services));
    if (page.session &&
        !bench::spinUntil(
            [&] { return page.controller()->hasEntries() && !page.controller()->loading(); },
            kListLimitMs)) {
      std::printf("the page did not load\n");
      close(page);
    }
    return page;
  }

  Page show(BrowserServices services) {
    Page page;
    page.settings = std::make_unique<BrowserSettings>([](BrowserSettings::Field, bool) {}, nullptr);
    page.session = new BrowserPageSession(std::move(services));
    QQmlComponent component(&engine_,
                            QUrl::fromLocalFile(QStringLiteral(QV_SCENE_DIR "/BrowserScene.qml")));
    QObject* object = component.createWithInitialProperties(
        {{"session", QVariant::fromValue(page.session)},
         {"settings", QVariant::fromValue(page.settings.get())}});
    page.window.reset(qobject_cast<QQuickWindow*>(object));
    if (!page.window) {
      std::printf("%s\n", qPrintable(component.errorString()));
      delete page.session;
      page.session = nullptr;
      return page;
    }
    page.window->resize(kWindowWidth, kWindowHeight);
    bench::FrameCounter(page.window.get()).nextFrame(kFrameLimitMs);
    return page;
  }

  void close(Page& page) {
    if (page.session) page.session->pageRemoved();
    page.window.reset();
    delete page.session;
    page.session = nullptr;
    // The disposal of the downloads runs on the loop; let it end before the next round.
    bench::spinUntil([] { return false; }, 200);
  }

  static QQuickItem* find(const Page& page, const char* name) {
    std::vector<QQuickItem*> pending{page.window->contentItem()};
    while (!pending.empty()) {
      QQuickItem* item = pending.back();
      pending.pop_back();
      if (item->objectName() == QLatin1String(name)) return item;
      for (auto* child : item->childItems()) pending.push_back(child);
    }
    return nullptr;
  }

  // The delegates the view shows now (not pooled, not removed).
  static int visibleTiles(QQuickItem* view) {
    auto* content = view->property("contentItem").value<QQuickItem*>();
    if (!content) return 0;
    int shown = 0;
    for (auto* child : content->childItems()) shown += child->isVisible() ? 1 : 0;
    return shown;
  }

  // Every delegate the view holds (shown or pooled for reuse).
  static int delegates(QQuickItem* view) {
    auto* content = view->property("contentItem").value<QQuickItem*>();
    return content ? static_cast<int>(content->childItems().size()) : 0;
  }

  static Counts scrollThrough(QQuickWindow* window, QQuickItem* view) {
    Counts counts;
    counts.top = delegates(view);
    counts.most = counts.top;
    for (int step = 1; step <= kScrollSteps; ++step) {
      const double end = view->property("contentHeight").toDouble() - view->height();
      view->setProperty("contentY",
                        view->property("originY").toDouble() + end * step / kScrollSteps);
      bench::FrameCounter(window).nextFrame(kFrameLimitMs);
      counts.most = std::max(counts.most, delegates(view));
    }
    QMetaObject::invokeMethod(view, "positionViewAtEnd");
    bench::FrameCounter(window).nextFrame(kFrameLimitMs);
    counts.end = delegates(view);
    counts.most = std::max(counts.most, counts.end);
    return counts;
  }

  static KeyFigures keySteps(QQuickWindow* window, Qt::KeyboardModifiers modifiers) {
    KeyFigures figures;
    bench::FrameCounter frames(window);
    for (int i = 0; i < kKeySteps; ++i) {
      const double start = bench::threadCpuMs();
      QTest::keyClick(window, Qt::Key_Down, modifiers);
      QCoreApplication::processEvents();
      figures.key.add(bench::threadCpuMs() - start);
      frames.nextFrame(kFrameLimitMs);
      figures.frame.add(bench::threadCpuMs() - start);
    }
    return figures;
  }

  qv::testing::TransferCores cores_;
  shell::QtBridge bridge_;
  std::string bigFile_;
  std::string folder_;
  QQmlEngine engine_;
  // The plain list of the first-rows reference, made with the engine and gone before it.
  QStringListModel plainRows_;
  std::unique_ptr<QQuickWindow> plainWindow_;
  std::unique_ptr<QQuickItem> plain_;
};

void printRounds(const char* what, const Stats& ours, const Stats& reference, const char* unit) {
  std::printf("%s: page median %.2f %s (best %.2f), reference median %.2f %s (best %.2f)\n", what,
              ours.median(), unit, ours.min(), reference.median(), unit, reference.min());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: browser_page_bench <shared folder> <rounds> <big file> <folder>\n");
    return 2;
  }
  bench::ScreensApp app(argc, argv);

  const std::filesystem::path share = std::filesystem::canonical(argv[1]);
  const int rounds = std::atoi(argv[2]);
  const auto bigBytes = static_cast<double>(std::filesystem::file_size(share / argv[3]));
  Bench bench(share, argv[3], argv[4]);

  // QV_BENCH_ONLY=download|folder|rows|many runs one part (for a profile of it).
  const QByteArray only = qgetenv("QV_BENCH_ONLY");
  const auto runs = [&](const char* part) { return only.isEmpty() || only == part; };
  Stats coreRate, pageRate;
  for (int r = 0; r < rounds && runs("download"); ++r) {
    const double core = bench.downloadByCore();
    const double page = bench.downloadByPage();
    const double coreGbps = core > 0 ? bigBytes / core / 1e6 : 0;
    const double pageGbps = page > 0 ? bigBytes / page / 1e6 : 0;
    coreRate.add(coreGbps);
    pageRate.add(pageGbps);
    std::printf("round %d: download of %.0f MiB, page %.3f GB/s, core alone %.3f GB/s\n", r + 1,
                bigBytes / 1048576, pageGbps, coreGbps);
    std::fflush(stdout);
  }
  if (runs("download")) {
    std::printf(
        "download: page median %.3f GB/s (best %.3f), core alone median %.3f GB/s (best %.3f), "
        "ratio of medians %.2fx, of bests %.2fx\n",
        pageRate.median(), pageRate.max(), coreRate.median(), coreRate.max(),
        pageRate.median() / coreRate.median(), pageRate.max() / coreRate.max());
  }

  Stats coreFolder, pageFolder;
  for (int r = 0; r < rounds && runs("folder"); ++r) {
    const double core = bench.folderByCore();
    const double page = bench.folderByPage();
    coreFolder.add(core);
    pageFolder.add(page);
    std::printf("round %d: folder download, page %.0f files/s, core alone %.0f files/s\n", r + 1,
                page, core);
    std::fflush(stdout);
  }
  if (runs("folder")) {
    std::printf(
        "folder download: page median %.0f files/s (best %.0f), core alone median %.0f files/s "
        "(best %.0f), ratio of medians %.2fx, of bests %.2fx\n",
        pageFolder.median(), pageFolder.max(), coreFolder.median(), coreFolder.max(),
        pageFolder.median() / coreFolder.median(), pageFolder.max() / coreFolder.max());
  }

  Stats bare, first, plainAfterRows;
  int rows = 0;
  for (int r = 0; r < rounds * 2 && runs("rows"); ++r) {
    bare.add(bench.bareListing());
    auto [ms, n] = bench.firstRows();
    first.add(ms);
    rows = n;
    if (!grinding()) plainAfterRows.add(bench.plainFirstRows(n));
  }
  if (runs("rows")) {
    printRounds("folder opened to its first rows on screen (reference: the bare listing)", first,
                bare, "ms");
    std::printf("first rows: %d entries, ratio of medians %.2fx, of bests %.2fx\n", rows,
                first.median() / bare.median(), first.min() / bare.min());
    std::printf(
        "first rows, medians: open to rows in the model %.2f ms, to the frame begun (tiles "
        "made) %.2f ms, to the frame shown %.2f ms; GUI thread CPU from the rows in the model to "
        "the frame shown %.2f ms (best %.2f)\n",
        bench.phases.toModel.median(), bench.phases.toTiles.median(), bench.phases.toFrame.median(),
        bench.phases.guiCpu.median(), bench.phases.guiCpu.min());
    Stats afterRows;
    for (std::size_t i = 0; i < bench.phases.toTiles.values.size(); ++i)
      afterRows.add(bench.phases.toTiles.values[i] + bench.phases.toFrame.values[i]);
    if (!plainAfterRows.values.empty()) {
      printRounds(
          "first rows, from the rows in the model to the frame shown (reference: a plain ListView "
          "of one-line rows given as many)",
          afterRows, plainAfterRows, "ms");
    }
    std::fflush(stdout);
  }

  if (runs("many")) bench.manyEntries();
  return 0;
}
