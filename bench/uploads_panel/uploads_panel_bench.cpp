// The uploads panel as the program shows it (the panel's model over its queue, and its QML
// page in a window) beside the upload queue alone in the same run, both sending to a real
// host core over loopback TLS: one large file, and many small files with the list visible.
// Each run sends every file as one drop and ends when the host has received them all. For the
// panel, the GUI thread's CPU time is divided by the snapshots it applied: the time per update, for
// a batch of few and of many items. Prints every round and the medians; asserts nothing. Usage:
// uploads_panel_bench <files folder> <rounds> <share folder> The files folder holds big.bin and
// small/ (the small files, by name order).

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "bench/lib/gui_bench.hpp"
#include "bench/lib/screens_app.hpp"
#include "client/tests/transfer_cores.hpp"
#include "client/upload_queue.hpp"
#include "platform/async/spawn.hpp"
#include "platform/keep_awake/keep_awake.hpp"
#include "platform/logger/logger.hpp"
#include "screens/transfers/upload_panel_model.hpp"
#include "shell/app_context.hpp"
#include "shell/qml_modules.hpp"
#include "shell/qt_bridge.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qv;
using namespace qv::screens;
using bench::Clock;
using bench::Stats;

constexpr int kWindowWidth = 1024;
constexpr int kWindowHeight = 700;
constexpr int kUploadLimitMs = 600'000;
constexpr int kFrameLimitMs = 1'000;
constexpr int kFewFiles = 100;
// How often the runs look whether the host has everything: each look is a round trip to both
// loops, which the GUI thread pays in both kinds of run alike.
constexpr int kArrivalPollMs = 20;

const char* kPanelScene = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.Screens.Transfers
import Quorvane.Theme
ApplicationWindow {
    id: win
    width: 1024; height: 700; visible: true
    color: Theme.surface
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    required property UploadPanelModel model
    UploadsPanel { anchors.fill: parent; panel: win.model }
}
)";

struct Run {
  double ms = -1;       // to the host's receipt of the last file
  double shownMs = -1;  // to the panel's picture of it (panel runs)
  double guiCpuMs = 0;  // the GUI thread's CPU time over the run
  int updates = 0;      // snapshots the panel applied
};

class Bench {
 public:
  Bench(const fs::path& share)
      : cores_(bench::coresSharing(share)), bridge_(cores_.client.loop.executor()) {
    engine_.addImportPath(QStringLiteral("qrc:/"));
    component_ = std::make_unique<QQmlComponent>(&engine_);
    component_->setData(kPanelScene, QUrl(QStringLiteral("qrc:/uploads_panel_bench.qml")));
  }

  Run byQueue(const std::vector<fs::path>& files, const std::string& folder) {
    fs::create_directories(cores_.share / folder);
    std::shared_ptr<UploadQueue> queue;
    Run run = sendAll(files, queue, [&](std::vector<UploadSourcePtr> sources) {
      cores_.client.sync([&] {
        queue = makeQueue(folder, std::move(sources));
        spawnDetached(cores_.client.loop.executor(), "a benchmark's run", queue->start());
        return 0;
      });
    });
    cores_.client.sync([&] {
      queue->endPanel();
      queue.reset();
      return 0;
    });
    fs::remove_all(cores_.share / folder);
    return run;
  }

  Run byPanel(const std::vector<fs::path>& files, const std::string& folder) {
    fs::create_directories(cores_.share / folder);
    std::shared_ptr<UploadQueue> queue;
    std::unique_ptr<UploadPanelModel> panel;
    std::unique_ptr<QObject> window;
    Run run = sendAll(
        files, queue,
        [&](std::vector<UploadSourcePtr> sources) {
          // As makeUploadPanel wires it, with the queue kept here so that the run waits for
          // the same state as the queue alone does.
          queue = cores_.client.sync([&] { return makeQueue(folder, std::move(sources)); });
          UploadPanelServices services;
          services.bridge = &bridge_;
          services.queue = queue;
          services.deviceName = QString::fromStdString(cores_.opened.source->displayName());
          services.rootName = QString::fromStdString(cores_.root().name);
          services.parentPath = QString::fromStdString(folder);
          panel = std::make_unique<UploadPanelModel>(std::move(services));
          window.reset(component_->createWithInitialProperties(
              {{"model", QVariant::fromValue(panel.get())}}));
          if (auto* shown = qobject_cast<QQuickWindow*>(window.get())) {
            shown->resize(kWindowWidth, kWindowHeight);
          } else {
            std::printf("%s\n", qPrintable(component_->errorString()));
          }
        },
        [&] {
          const auto& rows = panel->snapshot().rows;
          return rows.size() == files.size() &&
                 std::all_of(rows.begin(), rows.end(), [](const UploadRowSnapshot& row) {
                   return row.status == UploadItemStatus::uploaded;
                 });
        });
    run.updates = panel->snapshotsApplied();
    window.reset();
    panel.reset();
    bench::spinUntil([] { return false; }, 100);
    fs::remove_all(cores_.share / folder);
    return run;
  }

  // The panel's page made once, so that the first timed round does not compile it.
  void warm() {
    UploadPanelRequest request;
    request.source = cores_.opened.source;
    request.root = cores_.root();
    UploadPanelContext context;
    context.bridge = &bridge_;
    context.ui = cores_.client.ui;
    auto panel = makeUploadPanel(std::move(request), context, [](std::vector<FileEntryDto>) {});
    std::unique_ptr<QObject> window(
        component_->createWithInitialProperties({{"model", QVariant::fromValue(panel.get())}}));
    if (auto* w = qobject_cast<QQuickWindow*>(window.get())) {
      bench::FrameCounter(w).nextFrame(kFrameLimitMs);
    } else {
      std::printf("%s\n", qPrintable(component_->errorString()));
    }
    window.reset();
    panel.reset();
    bench::spinUntil([] { return false; }, 100);
  }

 private:
  using Send = std::function<void(std::vector<UploadSourcePtr>)>;

  // On the client's loop: a queue into `folder`, as the panel's opener makes it.
  std::shared_ptr<UploadQueue> makeQueue(const std::string& folder,
                                         std::vector<UploadSourcePtr> sources) {
    return std::make_shared<UploadQueue>(
        cores_.client.loop.executor(), uploadDestinationOf(cores_.opened.source), cores_.root(),
        folder, false, std::move(sources), cores_.client.ui, keepAwake());
  }

  // Hands all the files to `send` as one drop and waits until the host has them and `queue`
  // is idle. Timed from the drop to the host's receipt of the last file, then (when given) to
  // `shown`.
  Run sendAll(const std::vector<fs::path>& files, const std::shared_ptr<UploadQueue>& queue,
              const Send& send, const std::function<bool()>& shown = {}) {
    auto sources = sourcesOf(files);
    Run run;
    const int want = received() + static_cast<int>(sources.size());
    const double cpu = bench::threadCpuMs();
    const auto start = Clock::now();
    send(std::move(sources));
    const bool arrived = bench::spinUntil(
        [&] {
          return received() >= want &&
                 cores_.client.sync([&] { return !queue->state().hasActiveUploads(); });
        },
        kUploadLimitMs, kArrivalPollMs);
    if (arrived) {
      run.ms = bench::msSince(start);
      if (shown && bench::spinUntil(shown, kUploadLimitMs, kArrivalPollMs)) {
        run.shownMs = bench::msSince(start);
      }
    }
    run.guiCpuMs = bench::threadCpuMs() - cpu;
    return run;
  }

  static std::vector<UploadSourcePtr> sourcesOf(const std::vector<fs::path>& files) {
    std::vector<UploadSourcePtr> sources;
    sources.reserve(files.size());
    for (const auto& file : files) sources.push_back(makeDroppedUploadSource(file));
    return sources;
  }
  // On the client's loop.
  std::shared_ptr<KeepAwake> keepAwake() {
    return bench::borrowed(cores_.client.container.read(keepAwakeProvider));
  }
  int received() {
    return cores_.host.sync([&] { return cores_.probe->receivedFiles; });
  }

  qv::testing::TransferCores cores_;
  shell::QtBridge bridge_;
  QQmlEngine engine_;
  std::unique_ptr<QQmlComponent> component_;
};

void report(const char* what, const std::vector<Run>& panel, const std::vector<Run>& queue,
            double bytes) {
  Stats p, q, shown;
  for (const auto& r : panel) {
    p.add(r.ms);
    shown.add(r.shownMs);
  }
  for (const auto& r : queue) q.add(r.ms);
  std::printf(
      "%s: panel median %.1f ms (best %.1f; shown done %.1f), queue alone median %.1f ms (best "
      "%.1f); queue / panel time, of medians %.2fx, of bests %.2fx",
      what, p.median(), p.min(), shown.median(), q.median(), q.min(), q.median() / p.median(),
      q.min() / p.min());
  if (bytes > 0) {
    std::printf("; panel %.3f GB/s, queue %.3f GB/s", bytes / p.median() / 1e6,
                bytes / q.median() / 1e6);
  }
  std::printf("\n");
}

// The GUI thread's time per update: its CPU time over a panel run, less what it spent in the
// queue-alone run of the same round (the looks for the host's receipt), per applied snapshot
// (the snapshot's rows and controls, the bindings and the frame that shows them).
void reportUpdates(const char* what, const std::vector<Run>& panel, const std::vector<Run>& queue) {
  Stats perUpdate, cpu, updates;
  for (std::size_t i = 0; i < panel.size(); ++i) {
    const auto& r = panel[i];
    const double own = r.guiCpuMs - queue[i].guiCpuMs;
    perUpdate.add(r.updates > 0 ? own / r.updates : 0);
    cpu.add(own);
    updates.add(r.updates);
  }
  std::printf(
      "%s: GUI thread CPU per panel update median %.3f ms (min %.3f, max %.3f); %.0f updates, "
      "%.1f ms of the panel's GUI CPU in all (medians)\n",
      what, perUpdate.median(), perUpdate.min(), perUpdate.max(), updates.median(), cpu.median());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: uploads_panel_bench <files folder> <rounds> <share folder>\n");
    return 2;
  }
  bench::ScreensApp app(argc, argv);

  const fs::path files = fs::canonical(argv[1]);
  const int rounds = std::atoi(argv[2]);
  std::vector<fs::path> small;
  for (const auto& entry : fs::directory_iterator(files / "small")) small.push_back(entry.path());
  std::sort(small.begin(), small.end());
  const std::vector<fs::path> few(small.begin(),
                                  small.begin() + std::min<std::size_t>(kFewFiles, small.size()));
  const std::vector<fs::path> big{files / "big.bin"};
  const double bigBytes = static_cast<double>(fs::file_size(big[0]));

  Bench bench(argv[3]);
  bench.warm();
  std::vector<Run> bigPanel, bigQueue, manyPanel, manyQueue, fewPanel, fewQueue;
  for (int r = 0; r < rounds; ++r) {
    const std::string n = std::to_string(r);
    bigQueue.push_back(bench.byQueue(big, "big-queue-" + n));
    bigPanel.push_back(bench.byPanel(big, "big-panel-" + n));
    manyQueue.push_back(bench.byQueue(small, "many-queue-" + n));
    manyPanel.push_back(bench.byPanel(small, "many-panel-" + n));
    fewQueue.push_back(bench.byQueue(few, "few-queue-" + n));
    fewPanel.push_back(bench.byPanel(few, "few-panel-" + n));
    std::printf(
        "round %d: 1 file of %.0f MiB panel %.1f ms, queue %.1f ms; %zu files panel %.1f ms "
        "(%d updates), queue %.1f ms; %zu files panel %.1f ms (%d updates), queue %.1f ms\n",
        r + 1, bigBytes / 1048576, bigPanel.back().ms, bigQueue.back().ms, small.size(),
        manyPanel.back().ms, manyPanel.back().updates, manyQueue.back().ms, few.size(),
        fewPanel.back().ms, fewPanel.back().updates, fewQueue.back().ms);
    std::fflush(stdout);
  }
  report("one large file", bigPanel, bigQueue, bigBytes);
  report(("many small files (" + std::to_string(small.size()) + ")").c_str(), manyPanel, manyQueue,
         0);
  report(("few small files (" + std::to_string(few.size()) + ")").c_str(), fewPanel, fewQueue, 0);
  reportUpdates(("panel of " + std::to_string(few.size()) + " items").c_str(), fewPanel, fewQueue);
  reportUpdates(("panel of " + std::to_string(small.size()) + " items").c_str(), manyPanel,
                manyQueue);
  reportUpdates("panel of 1 large item", bigPanel, bigQueue);
  Stats queueCpu;
  for (const auto& r : manyQueue) queueCpu.add(r.guiCpuMs);
  std::printf(
      "reference: GUI thread CPU while the queue alone sends %zu files (the looks for the "
      "host's receipt): %.1f ms (median)\n",
      small.size(), queueCpu.median());
  return 0;
}
