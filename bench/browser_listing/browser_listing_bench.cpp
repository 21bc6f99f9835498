// The browser's view model over one large listing: the first order of a reply (index, key
// and sort), a change of the sort, search keystrokes (filter and row diff of the model), the
// whole path from a listing reply to the visible list through the bridge, and the memory the
// controller holds for the listing. Prints the best of the rounds; asserts nothing.
// Usage: browser_listing_bench [entries] [rounds] [names file to write]

#include <malloc.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "platform/async/app_loop.hpp"
#include "screens/browser/browser_controller.hpp"
#include "screens/browser/tests/support/fake_file_source.hpp"
#include "shell/qt_bridge.hpp"

namespace {

using namespace qv;
using namespace qv::screens;
using Clock = std::chrono::steady_clock;

// Generates one listing and runs it through ever larger parts of the browser's code, from the
// ordering alone up to a controller behind the bridge. The early stages build on each other: the
// entries and order left by the first measurement serve the sort and search ones, so their
// sequence matters. The last stage makes a new source and page for each round, on an app loop that
// has to outlive the bridge. Each timing keeps the smallest round and leaves the setup outside the
// clock.
constexpr int kDefaultEntries = 100000;
constexpr int kDefaultRounds = 5;
constexpr int kFolderEvery = 20;
constexpr int kSelected = 10;
// One round makes this many calls, and the printed time is for all of them together, not per call.
constexpr int kCountCalls = 100;

std::vector<FileEntryDto> makeListing(int count) {
  // The constant seed gives the same sequence each run, so results for equal counts can be
  // compared.
  std::mt19937_64 random(42);
  const char* stems[] = {"IMG_", "Report ", "invoice-", "Track ", "notes_", "DSC", "backup."};
  const char* extensions[] = {"jpg", "pdf", "txt", "mp3", "docx", "png", "zip"};
  std::vector<FileEntryDto> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // One pick selects both stem and extension, so "IMG_" goes with "jpg". Names are random and
    // may repeat.
    const auto pick = random() % 7;
    std::string name = std::string(stems[pick]) + std::to_string(random() % 1000000);
    // Indexes 0, 20, 40 and so on become folders, without size or extension: 5,000 of the default
    // 100,000.
    if (i % kFolderEvery == 0) {
      entries.emplace_back("root", name, name, FileEntryKind::directory, "", std::nullopt,
                           static_cast<std::int64_t>(random() % 2000000000000), std::nullopt);
    } else {
      name += std::string(".") + extensions[pick];
      entries.emplace_back("root", name, name, FileEntryKind::file, extensions[pick],
                           static_cast<std::int64_t>(random() % 5000000000),
                           static_cast<std::int64_t>(random() % 2000000000000), std::nullopt);
    }
  }
  return entries;
}

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Calls prepare untimed before each timed run and returns the smallest time in milliseconds.
// Whatever the last run changed stays in place for the caller. With rounds below 1 nothing runs
// and the starting 1e300 comes back.
double best(int rounds, const std::function<void()>& prepare, const std::function<void()>& run) {
  double out = 1e300;
  for (int r = 0; r < rounds; ++r) {
    prepare();
    const auto start = Clock::now();
    run();
    out = std::min(out, ms(Clock::now() - start));
  }
  return out;
}

// The figure covers the process, not one object, so it is useful as the difference between two
// readings.
std::size_t heapBytes() {
  return mallinfo2().uordblks;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : kDefaultEntries;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : kDefaultRounds;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication app(argc, argv);

  const auto listing = makeListing(count);
  if (argc > 3) {
    std::ofstream names(argv[3]);
    for (const auto& e : listing) names << e.name << '\n';
  }
  std::printf("entries: %d, rounds: %d (best of)\n", count, rounds);

  // The view model's order alone.
  Entries entries;
  EntryOrder order;
  const double firstOrder = best(
      rounds,
      [&] {
        // A new vector and a new order each round keep a previous round's work from being reused;
        // the copy itself is not timed.
        entries = std::make_shared<const std::vector<FileEntryDto>>(listing);
        order = EntryOrder();
      },
      [&] { order.visible(entries, {}, SortField::name, true); });
  std::printf("first order of a reply (lower-case, keys, sort by name): %.2f ms\n", firstOrder);
  // Going back to name order before each round makes every run a real change of sort.
  const double resort = best(
      rounds, [&] { order.visible(entries, {}, SortField::name, true); },
      [&] { order.visible(entries, {}, SortField::size, false); });
  std::printf("change of sort (size, descending): %.2f ms\n", resort);

  BrowserEntriesModel model(order, [](const std::string&) { return 0u; });
  const char* keystrokes[] = {"1", "12", "123", "12", "1", ""};
  double search = 0;
  for (const char* query : keystrokes) {
    const double t = best(
        rounds,
        [&] {
          // The last run left the model filtered, so each round first puts all rows back.
          const auto& all = order.visible(entries, {}, SortField::name, true);
          model.replaceRows(entries, all);
          // "123" is timed from the rows of "12". The empty query has no shorter one and starts
          // from the full rows.
          if (*query) {
            // Start from the query one character shorter, as typing does.
            const QString previous = QString(query).left(static_cast<int>(strlen(query)) - 1);
            model.refilterRows(order.visible(entries, previous, SortField::name, true));
          }
        },
        [&] { model.refilterRows(order.visible(entries, query, SortField::name, true)); });
    std::printf("search keystroke to \"%s\": %zu rows, %.2f ms\n", query,
                static_cast<std::size_t>(model.rowCount()), t);
    search = std::max(search, t);
  }
  std::printf("slowest search keystroke: %.2f ms\n", search);

  // The whole path: a listing reply on the app loop to the visible list on the GUI thread.
  AppLoop loop(1);
  loop.start();
  double replyToList = 1e300;
  double selectedByKeys = 0;
  double selectedByWalk = 0;
  std::size_t held = 0;
  {
    // Built on the loop's executor, so this block ends the bridge before the loop is stopped.
    shell::QtBridge bridge(loop.executor());
    for (int r = 0; r < rounds; ++r) {
      auto source =
          std::make_shared<testing::FakeFileSource>(loop.executor(), DeviceType::windows, "Desk");
      // The page first loads an empty listing, so the heap baseline below already includes the
      // controller but none of the entries.
      source->setInstantListing(FileListDto{{}, false});
      BrowserServices services;
      services.bridge = &bridge;
      services.opened = OpenedFileSource{source, {FileRootDto{"root", "Share", 1}}, true, true};
      services.initialRootId = std::nullopt;
      {
        BrowserController page(services);
        while (page.loading()) QCoreApplication::processEvents();
        const std::size_t before = heapBytes();
        source->setInstantListing(FileListDto{listing, false});
        bool done = false;
        const auto start = Clock::now();
        // The callback sets a plain bool; pumping events on this thread until it changes lets the
        // reply reach the page.
        page.load([&] { done = true; });
        while (!done) QCoreApplication::processEvents();
        replyToList = std::min(replyToList, ms(Clock::now() - start));
        source->setInstantListing(std::nullopt);  // the source's copy is not the page's
        // Overwritten each round, so the last round's figure is printed.
        held = heapBytes() - before;
        if (page.entries()->rowCount() != count) std::printf("wrong row count\n");
        // Runs after this round's time and memory are taken, and the page is discarded afterwards,
        // so the selection affects neither.
        if (r == 0) {
          // The selection count the bars read after every change, beside a walk over the
          // visible entries (what it did before).
          for (int i = 0; i < kSelected && i < count; ++i) {
            // Spreads the picks evenly: with 100,000 entries the indexes are 0, 10,000, up to
            // 90,000, which are all folders.
            const auto& entry = listing[static_cast<std::size_t>(i) * listing.size() / kSelected];
            // The key is root id, a NUL character and relative path; the std::string carries its
            // length, so the NUL survives the conversion.
            page.toggleEntrySelection(
                QString::fromStdString(entry.rootId + '\0' + entry.relativePath));
          }
          // Summing the results keeps the calls from being optimised away.
          std::size_t sink = 0;
          selectedByKeys = best(
              rounds, [] {},
              [&] {
                for (int i = 0; i < kCountCalls; ++i)
                  sink += static_cast<std::size_t>(page.selectedCount());
              });
          selectedByWalk = best(
              rounds, [] {},
              [&] {
                for (int i = 0; i < kCountCalls; ++i) sink += page.selectedVisibleEntries().size();
              });
          if (sink == 0) std::printf("nothing selected\n");
        }
      }
      // Delivers what is still queued once the page is gone, before the next round.
      QCoreApplication::processEvents();
    }
  }
  loop.stop();
  loop.join();
  std::printf(
      "listing reply to visible list (copy of the reply on the app loop, bridge, order, "
      "model): %.2f ms\n",
      replyToList);
  std::printf(
      "selection count, %d selected, %d calls: %.3f ms by the selected keys, %.3f ms "
      "walking the visible entries\n",
      kSelected, kCountCalls, selectedByKeys, selectedByWalk);
  std::size_t listingBytes = sizeof(FileEntryDto) * listing.size();
  for (const auto& e : listing) {
    for (const auto* s : {&e.rootId, &e.relativePath, &e.name, &e.extension}) {
      // libstdc++ keeps up to 15 characters inside the string object, already counted by sizeof. A
      // capacity of 18 adds 19 bytes, with the terminator.
      if (s->capacity() > 15) listingBytes += s->capacity() + 1;
    }
  }
  std::printf(
      "memory held by the page for the listing: %.1f MiB (the entries themselves: about "
      "%.1f MiB)\n",
      held / 1048576.0, listingBytes / 1048576.0);
  return 0;
}
