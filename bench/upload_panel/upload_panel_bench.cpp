// The uploads panel's cost over its upload queue. Each round uploads files of a local folder
// to a real host core over loopback TLS (the transfer tests' two cores), once by the queue
// alone and once by the queue with its panel: the view model drawing snapshots on the GUI
// thread and the panel's page shown in an offscreen window, its list visible. Cases: one
// 1 GiB file, 400 files of 4 KiB and 100 files of 4 KiB; with the GUI thread's time per
// redraw. Every run uploads into a folder of its own.
//
// upload_panel_bench <folder of the files> <rounds>

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/tests/transfer_cores.hpp"
#include "platform/async/app_loop.hpp"
#include "platform/logger/logger.hpp"
#include "records/fake_ui_port.hpp"
#include "screens/transfers/upload_panel_model.hpp"
#include "shell/app_context.hpp"
#include "shell/qml_modules.hpp"
#include "shell/qt_bridge.hpp"

namespace asio = boost::asio;
using namespace qv;
using qv::screens::UploadPanelModel;
using qv::screens::UploadPanelServices;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kWriteBytes = 1 << 20;
constexpr std::int64_t kLargeBytes = 1LL << 30;
// The host takes a prepare request of at most 64 KiB: 400 files' metadata fit in one.
constexpr int kSmallFiles = 400;
constexpr std::int64_t kSmallBytes = 4096;

// The files of a case, made once in the work folder: one of `bytes` or `files` of them.
std::vector<std::filesystem::path> filesOf(const std::filesystem::path& folder, const char* name,
                                           int files, std::int64_t bytes) {
  const auto dir = folder / name;
  std::vector<std::filesystem::path> paths;
  std::filesystem::create_directories(dir);
  std::vector<char> block(kWriteBytes);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
  for (int i = 0; i < files; ++i) {
    paths.push_back(dir / ("f" + std::to_string(i) + ".bin"));
    if (std::filesystem::exists(paths.back())) continue;
    std::ofstream out(paths.back(), std::ios::binary);
    for (std::int64_t left = bytes; left > 0;) {
      const auto n = std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size()));
      out.write(block.data(), n);
      left -= n;
    }
  }
  return paths;
}

std::vector<UploadSourcePtr> sourcesOf(const std::vector<std::filesystem::path>& paths) {
  std::vector<UploadSourcePtr> sources;
  for (const auto& path : paths) sources.push_back(makeDroppedUploadSource(path));
  return sources;
}

// Nothing is under way any more (uploaded, failed or canceled).
bool finished(const UploadPanelState& state) {
  return !state.hasActiveUploads();
}

// A run that did not upload every file measures nothing: say so and stop.
void expectUploaded(const UploadPanelState& state) {
  for (const auto& item : state.items) {
    if (item->status != UploadItemStatus::uploaded) {
      std::fprintf(stderr, "%s was not uploaded (status %d): %s\n", item->source->name().c_str(),
                   static_cast<int>(item->status), item->error.value_or("").c_str());
      std::exit(1);
    }
  }
}

struct Bench {
  explicit Bench(qv::testing::TransferCoresOptions options) : cores(std::move(options)) {}
  qv::testing::TransferCores cores;
  AppLoop& loop = cores.client.loop;
  shell::QtBridge bridge{loop.executor()};
  std::shared_ptr<UploadDestination> destination = uploadDestinationOf(cores.opened.source);
  std::shared_ptr<FakeUiPort> ui = std::make_shared<FakeUiPort>();
  QQmlApplicationEngine engine;
  int runs = 0;

  // Each run writes into a new folder of the host's share: no name is ever taken.
  std::shared_ptr<UploadQueue> queueOf(std::vector<UploadSourcePtr> sources) {
    const std::string folder = "run" + std::to_string(++runs);
    std::filesystem::create_directories(cores.share / folder);
    return std::make_shared<UploadQueue>(loop.executor(), destination, cores.root(), folder, false,
                                         std::move(sources), ui, nullptr);
  }

  // Times the run on the loop, looking every millisecond: from when the queue starts to when
  // nothing of it is under way (the queue's own end, not the panel's picture of it, which may
  // come up to one redraw interval later). Sets `done` with the seconds in `seconds`.
  void watch(std::shared_ptr<UploadQueue> queue, std::atomic<bool>& done, double& seconds) {
    asio::co_spawn(
        loop.executor(),
        [](std::shared_ptr<UploadQueue> queue, std::atomic<bool>& done,
           double& seconds) -> asio::awaitable<void> {
          asio::steady_timer timer(co_await asio::this_coro::executor);
          auto tick = [&timer]() -> asio::awaitable<void> {
            timer.expires_after(std::chrono::milliseconds(1));
            co_await timer.async_wait(asio::use_awaitable);
          };
          while (!queue->state().started) co_await tick();
          const auto start = Clock::now();
          while (!finished(queue->state())) co_await tick();
          seconds = std::chrono::duration<double>(Clock::now() - start).count();
          expectUploaded(queue->state());
          done = true;
        }(std::move(queue), done, seconds),
        asio::detached);
  }

  // The queue alone, started on the loop.
  double alone(std::vector<UploadSourcePtr> sources) {
    auto queue = queueOf(std::move(sources));
    std::atomic<bool> done{false};
    double seconds = 0;
    watch(queue, done, seconds);
    auto* executor = &loop;
    asio::post(loop.executor(), [queue, executor] {
      asio::co_spawn(executor->executor(), queue->start(), asio::detached);
    });
    while (!done) std::this_thread::sleep_for(std::chrono::microseconds(200));
    asio::post(loop.executor(), [queue] { queue->endPanel(); });
    return seconds;
  }

  struct Shown {
    double seconds = 0;
    double guiMsPerRedraw = 0;
    int redraws = 0;
  };

  // The queue with its panel on screen: the page loaded with the model and shown.
  Shown withPanel(std::vector<UploadSourcePtr> sources) {
    auto queue = queueOf(std::move(sources));
    UploadPanelServices services;
    services.bridge = &bridge;
    services.queue = queue;
    services.rootName = "Docs";
    auto panel = std::make_unique<UploadPanelModel>(std::move(services));
    // The page starts the queue after its first frame.
    std::atomic<bool> done{false};
    double seconds = 0;
    watch(queue, done, seconds);
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import QtQuick.Controls
import Quorvane.Screens.Transfers
ApplicationWindow {
    id: win
    width: 1024; height: 700; visible: true
    required property UploadPanelModel model
    UploadsPanel { anchors.fill: parent; panel: win.model }
}
)",
                      QUrl(QStringLiteral("qrc:/bench_panel.qml")));
    std::unique_ptr<QObject> window(component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue(panel.get())}}));
    if (!window) {
      std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
      std::exit(1);
    }
    if (!QTest::qWaitForWindowExposed(qobject_cast<QQuickWindow*>(window.get()))) {
      std::fprintf(stderr, "the panel's window was not shown\n");
      std::exit(1);
    }
    double guiBusy = 0;
    const int drawnBefore = panel->snapshotsApplied();
    // Only the time spent handling events counts as the GUI's; waiting for them does not.
    while (!done) {
      const auto before = Clock::now();
      QCoreApplication::processEvents();
      guiBusy += std::chrono::duration<double>(Clock::now() - before).count();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    Shown shown;
    shown.seconds = seconds;
    shown.redraws = panel->snapshotsApplied() - drawnBefore;
    shown.guiMsPerRedraw = shown.redraws ? guiBusy * 1000 / shown.redraws : 0;
    window.reset();
    panel.reset();
    return shown;
  }
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Material"));
  if (argc != 3) {
    std::fprintf(stderr, "usage: upload_panel_bench <folder of the files> <rounds>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const int rounds = std::max(1, std::atoi(argv[2]));
  qv::log::setRootLevel(qv::log::Level::warning);
  shell::ShellState state;
  shell::TranslationProvider texts;
  shell::AppContext context{state, texts, nullptr};
  shell::AppContext::install(&context);
  // The host's limits would cap the small files' rate; the figure is the panel's cost.
  qv::testing::TransferCoresOptions options;
  options.fastLimits = true;
  options.sharedFolder = folder / "share";
  Bench bench(options);
  bench.engine.addImportPath(QStringLiteral("qrc:/"));

  struct Case {
    const char* name;
    int files;
    std::int64_t bytes;
  };
  for (const Case c : {Case{"1 GiB, one file", 1, kLargeBytes},
                       Case{"400 files of 4 KiB", kSmallFiles, kSmallBytes},
                       Case{"100 files of 4 KiB", 100, kSmallBytes}}) {
    const auto paths = filesOf(folder,
                               c.name[0] == '1' && c.files == 1 ? "large"
                               : c.files == 100                 ? "hundred"
                                                                : "small",
                               c.files, c.bytes);
    double alone = 1e9, shown = 1e9, guiMs = 0;
    int redraws = 0;
    for (int round = 0; round < rounds; ++round) {
      alone = std::min(alone, bench.alone(sourcesOf(paths)));
      const auto withPanel = bench.withPanel(sourcesOf(paths));
      if (withPanel.seconds < shown) {
        shown = withPanel.seconds;
        guiMs = withPanel.guiMsPerRedraw;
        redraws = withPanel.redraws;
      }
    }
    std::printf(
        "%-22s queue alone %8.3f s   with the panel shown %8.3f s   panel/alone %.3f"
        "   (%d redraws, GUI %.2f ms per redraw)\n",
        c.name, alone, shown, shown / alone, redraws, guiMs);
    if (c.bytes == kLargeBytes) {
      std::printf("%-22s queue alone %8.2f GB/s  with the panel shown %8.2f GB/s\n", "",
                  kLargeBytes / alone / 1e9, kLargeBytes / shown / 1e9);
    }
  }
  return 0;
}
