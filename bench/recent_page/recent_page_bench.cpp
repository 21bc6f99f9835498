// The Recent page's model over a history of 1,000 entries from ten peers and this device:
// opening the tab (the model built from the snapshot) and choosing a chip and going back to
// all, each followed by the frame that shows a list bound to the rows. Beside it, the same
// list fed by a reset of a plain model with as many rows. Prints the worst and the best
// round; asserts nothing.
// Usage: recent_page_bench [entries] [rounds]

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardItemModel>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "screens/devices/tests/support/fake_devices_core.hpp"
#include "screens/recent/recent_page_model.hpp"
#include "screens/recent/tests/support/recent_fixtures.hpp"

namespace {

using namespace qv;
using namespace qv::screens;

constexpr int kPeers = 10;

const char* kScene = R"(
import QtQuick
ListView {
    width: 800; height: 900
    property var rows
    model: rows
    delegate: Column {
        required property string fileName
        required property string subtitle
        width: ListView.view.width; height: 56
        Text { text: parent.fileName }
        Text { text: parent.subtitle }
    }
}
)";

HistoryList makeHistory(int count) {
  HistoryList history;
  for (int i = 0; i < count; ++i) {
    const std::string id = "e" + std::to_string(i);
    auto e = i % (kPeers + 1) == kPeers
                 ? testing::localEntry(id)
                 : testing::peerEntry(id, "fp" + std::to_string(i % (kPeers + 1)));
    e.timestamp = DateTime::fromMilliseconds(1'700'000'000'000 - std::int64_t{i} * 60'000, true);
    history.push_back(e);
  }
  return history;
}

struct Figures {
  double worst = 0;
  double best = 1e9;
  double first = 0;  // the first round: the one-time costs (date formatters, text layout)
  std::vector<double> all;
  void add(double ms) {
    if (all.empty()) first = ms;
    all.push_back(ms);
    worst = std::max(worst, ms);
    best = std::min(best, ms);
  }
  double median() const {
    auto sorted = all;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[sorted.size() / 2];
  }
};

double timed(QQuickWindow& window, const std::function<void()>& step) {
  QElapsedTimer timer;
  timer.start();
  step();
  // The frame that shows the change: polish, sync and render on this thread.
  window.grabWindow();
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  qputenv("QSG_RENDER_LOOP", "basic");
  QGuiApplication app(argc, argv);
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(kScene, QUrl());
  std::unique_ptr<QObject> root(component.create());
  auto* list = qobject_cast<QQuickItem*>(root.get());
  if (!list) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }
  QQuickWindow window;
  window.resize(800, 900);
  list->setParentItem(window.contentItem());
  window.show();

  const HistoryList history = makeHistory(entries);
  // The scene's first frame (glyphs, the delegate's compilation) is not the page's.
  {
    QStandardItemModel warm;
    warm.setItemRoleNames({{Qt::UserRole + 1, "fileName"}, {Qt::UserRole + 2, "subtitle"}});
    for (int i = 0; i < 20; ++i) {
      auto* item = new QStandardItem;
      item->setData(QStringLiteral("warm.jpg • 0123456789"), Qt::UserRole + 1);
      item->setData(QStringLiteral("Peer • 11/14/2023 11:13 PM • "), Qt::UserRole + 2);
      warm.appendRow(item);
    }
    list->setProperty("rows", QVariant::fromValue(static_cast<QObject*>(&warm)));
    window.grabWindow();
    list->setProperty("rows", QVariant());
  }
  Figures open, chip, back, reference;
  for (int round = 0; round < rounds; ++round) {
    currentRecentFilter() = {};
    testing::FakeRecentCore core;
    testing::FakeCore devices;
    core.set(history);
    std::unique_ptr<RecentPageModel> page;
    open.add(timed(window, [&] {
      page = std::make_unique<RecentPageModel>(&core, &devices, nullptr);
      list->setProperty("rows", QVariant::fromValue(static_cast<QObject*>(page->entries())));
    }));
    chip.add(timed(window, [&] { page->selectDeviceFilter(3); }));
    back.add(timed(window, [&] { page->selectDeviceFilter(-1); }));
    list->setProperty("rows", QVariant());

    QStandardItemModel plain;
    plain.setItemRoleNames({{Qt::UserRole + 1, "fileName"}, {Qt::UserRole + 2, "subtitle"}});
    reference.add(timed(window, [&] {
      for (int i = 0; i < entries; ++i) {
        auto* item = new QStandardItem;
        item->setData(QString::fromStdString(history[static_cast<std::size_t>(i)].fileName),
                      Qt::UserRole + 1);
        item->setData(QStringLiteral("Peer • 11/14/2023 11:13 PM • "), Qt::UserRole + 2);
        plain.appendRow(item);
      }
      list->setProperty("rows", QVariant::fromValue(static_cast<QObject*>(&plain)));
    }));
    list->setProperty("rows", QVariant());
  }
  std::printf(
      "history of %d entries, %d rounds, GUI thread, ms worst / median / best / first round\n",
      entries, rounds);
  const auto print = [](const char* what, const Figures& f) {
    std::printf("%-48s %7.2f / %7.2f / %7.2f / %7.2f\n", what, f.worst, f.median(), f.best,
                f.first);
  };
  print("open the tab (model built, list bound, frame):", open);
  print("choose a chip (rows removed, frame):", chip);
  print("back to all (rows inserted, frame):", back);
  print("reference: plain model of as many rows + frame:", reference);
  return 0;
}
