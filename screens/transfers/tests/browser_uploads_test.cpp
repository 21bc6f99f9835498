// A browser page's uploads: the files the page picks reach a panel's queue, the panel is
// handed to whoever shows it, and every way the panel ends closes the page's request exactly
// once and releases each file once.

#include "screens/transfers/browser_uploads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "screens/browser/browser_page_session.hpp"
#include "screens/browser/tests/support/browser_fixture.hpp"
#include "screens/transfers/upload_drop_region.hpp"

namespace qv::screens::testing {
namespace {

namespace fs = std::filesystem;

// Runs BrowserUploads against a page session over a fake source and checks what becomes of the
// files handed to it. Files enter through the page's pick action, through uploadThenReveal or as a
// drop. An accepted batch comes out as a panelOpened signal, whose panel the fixture collects in
// panels; a refused one shows only in the release count. openSession must run before session or
// uploads is used. Results travel between the GUI thread and the loop, so checks follow settle or
// settled. uploads is given a raw pointer to the session and is therefore torn down first.
class BrowserUploadsTest : public BrowserFixture {
 protected:
  ~BrowserUploadsTest() override {
    uploads.reset();
    session.reset();
    // Runs what the teardown posted while releases still exists; the members themselves are
    // destroyed only after this body.
    settle();
  }
  // A page inside the root "r" of a device that grants writing, its listing answered.
  void openSession(bool canWrite = true) {
    source = std::make_shared<FakeFileSource>(loop.executor(), DeviceType::windows, "Desk");
    BrowserServices services;
    services.bridge = &bridge;
    services.ui = ui;
    services.opened = OpenedFileSource{source, {root("r", "Share")}, canWrite, true};
    services.initialRootId = "r";
    services.clock = clock;
    session = std::make_unique<BrowserPageSession>(std::move(services));
    untilRequests(1);
    answer(0, {folder("r", "docs")});
    uploads = std::make_unique<BrowserUploads>();
    uploads->setContext(UploadPanelContext{&bridge, ui, nullptr, false, {}});
    uploads->setSession(session.get());
    // No context object is given, so the connection lasts until uploads is destroyed or a test
    // disconnects shows. A test that opens several sessions resets uploads between them.
    shows = QObject::connect(uploads.get(), &BrowserUploads::panelOpened,
                             [this](UploadPanelModel* panel) { panels.push_back(panel); });
  }
  // The release callback counts into the fixture, so a file released twice can be told from one
  // never released. The reader is empty although the size says 1: these sources are for counting,
  // not for checking content.
  UploadSourcePtr countedSource(const std::string& name) {
    return std::make_shared<UploadSource>(
        name, 1, std::nullopt, std::nullopt, std::nullopt, [] { return ByteReader(); },
        [this] { ++releases; });
  }
  std::vector<std::string> rowNames(UploadPanelModel* panel) {
    std::vector<std::string> names;
    auto* rows = panel->items();
    for (int i = 0; i < rows->rowCount(); ++i) {
      names.push_back(
          rows->data(rows->index(i), UploadItemsModel::NameRole).toString().toStdString());
    }
    return names;
  }
  // Waits until the loop has run what the GUI thread posted, and back.
  bool settled(const std::function<bool()>& done) {
    // settle runs on every poll, because a result may need several trips between the two threads
    // before done holds.
    return shell::testing::waitUntil([&] {
      settle();
      return done();
    });
  }

  std::unique_ptr<BrowserPageSession> session;
  std::unique_ptr<BrowserUploads> uploads;
  QMetaObject::Connection shows;
  // A QPointer turns null when its panel is destroyed, so a test can watch the end of a panel it
  // does not own.
  std::vector<QPointer<UploadPanelModel>> panels;
  // Atomic, so a release on another thread can be counted while the test reads the value.
  std::atomic<int> releases{0};
};

TEST_F(BrowserUploadsTest, PickedFilesReachThePanelsQueue) {
  const fs::path base = fs::temp_directory_path() / "qv_browser_uploads";
  fs::remove_all(base);
  fs::create_directories(base);
  // Each temporary stream closes at the end of its statement, so the bytes are written before the
  // pick; the sizes 2 and 3 queued below match them.
  std::ofstream(base / "a.txt") << "aa";
  std::ofstream(base / "b c.bin") << "bbb";
  openSession();
  ui->queuePickedFiles({{(base / "a.txt").string(), "a.txt", 2, std::nullopt},
                        {(base / "b c.bin").string(), "b c.bin", 3, std::nullopt}});
  session->actions()->pickAndUploadAction();
  ASSERT_TRUE(settled([&] { return panels.size() == 1; }));
  ASSERT_TRUE(settled([&] { return panels[0]->items()->rowCount() == 2; }));
  EXPECT_EQ(rowNames(panels[0]), (std::vector<std::string>{"a.txt", "b c.bin"}));
  // The destination shows the root's name "Share", not its id "r".
  EXPECT_EQ(panels[0]->destination(), QStringList{"Share"});
  EXPECT_EQ(panels[0]->deviceName(), "Desk");
  fs::remove_all(base);
}

TEST_F(BrowserUploadsTest, EveryEndClosesTheRequestOnceAndReleasesEachFileOnce) {
  struct Case {
    const char* name;
    bool shown;       // someone shows the panel
    bool closeFirst;  // the user closes it (confirming the cancel) before its page goes
  };
  const std::vector<Case> cases = {
      {"closed, then its page goes", true, true},
      {"its page goes without a close", true, false},
      {"nobody shows it", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openSession();
    // With no receiver, panels stays empty, yet the request must still close and both files be
    // released. The next openSession connects again.
    if (!c.shown) QObject::disconnect(shows);
    releases = 0;
    int closes = 0;
    session->controller()->uploadThenReveal({countedSource("a"), countedSource("b")}, {},
                                            [&] { ++closes; });
    settle();
    if (c.shown) {
      ASSERT_EQ(panels.size(), 1u);
      auto page = std::make_unique<QObject>();
      // Ties the panel's life to page, so destroying page stands for the view going away.
      panels[0]->keepWith(page.get());
      if (c.closeFirst) {
        int pops = 0;
        QObject::connect(panels[0], &UploadPanelModel::closeRequested, [&] { ++pops; });
        ui->queueYesNo(true);  // the files are still preparing: the close asks first
        panels[0]->close();
        ASSERT_TRUE(settled([&] { return closes == 1; }));
        EXPECT_EQ(pops, 1);
      }
      // In the first case the request is already closed here, so this second end must not raise
      // closes to 2.
      page.reset();
      EXPECT_TRUE(panels[0].isNull());
    }
    ASSERT_TRUE(settled([&] { return releases == 2; }));
    // The wait above ends at the second release; another round lets a surplus release or close
    // arrive before the exact counts are checked.
    settle();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(releases, 2);
    // Emptied so that the size check and panels[0] refer to the next case's panel.
    panels.clear();
    uploads.reset();
    session.reset();
  }
}

TEST_F(BrowserUploadsTest, DropsAreTakenOnlyInsideAFolderThePageMayWriteInto) {
  struct Case {
    const char* name;
    bool canWrite;
    std::function<void(BrowserController&)> then;
    bool takes;
  };
  const std::vector<Case> cases = {
      {"inside a root with write access", true, [](BrowserController&) {}, true},
      {"without write access", false, [](BrowserController&) {}, false},
      {"at the roots", true, [](BrowserController& page) { page.goUp(); }, false},
      {"while closing", true, [](BrowserController& page) { page.requestClose(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openSession(c.canWrite);
    c.then(*session->controller());
    settle();
    EXPECT_EQ(uploads->dropEnabled(), c.takes);
    releases = 0;
    uploads->dropStarting();
    // Called even where dropEnabled is false, so that dropFiles itself is shown to refuse.
    uploads->dropFiles({countedSource("a")});
    settle();
    EXPECT_EQ(panels.size(), c.takes ? 1u : 0u);
    // A refused file has been released by now, giving 1; an accepted one is still in use by its
    // panel, giving 0.
    EXPECT_EQ(releases, c.takes ? 0 : 1);
    panels.clear();
    uploads.reset();
    session.reset();
    // Drains late releases before the next case sets the counter back to 0.
    settle();
  }
}

TEST_F(BrowserUploadsTest, ADropGoesToTheFolderShownWhenItBegan) {
  const fs::path base = fs::temp_directory_path() / "qv_browser_drop";
  fs::remove_all(base);
  fs::create_directories(base);
  std::ofstream(base / "a.txt") << "aa";
  const QStringList formats{QStringLiteral("text/uri-list")};
  const QList<QUrl> dropped{QUrl::fromLocalFile(QString::fromStdString((base / "a.txt").string()))};
  openSession();
  UploadDropRegion region;
  region.setEnabled(uploads->dropEnabled());
  region.setTarget(uploads.get());

  // The files are read off the GUI thread: the user opens a folder before they arrive.
  uploads->dropStarting();
  // Opens "docs", the only entry of the first listing; the empty answer below completes it, so the
  // shown folder is no longer the one where the drop began.
  session->controller()->openFolderAt(0);
  untilRequests(2);
  answer(1, {});
  releases = 0;
  uploads->dropFiles({countedSource("a")});
  settle();
  EXPECT_TRUE(panels.empty());
  EXPECT_EQ(releases, 1);

  // Through the region, which tells the page where the drop began.
  region.drop(dropped, formats);
  // This drop begins and arrives in "docs", so it is accepted and the destination has both path
  // parts.
  ASSERT_TRUE(settled([&] { return panels.size() == 1; }));
  EXPECT_EQ(panels[0]->destination(), (QStringList{"Share", "docs"}));
  fs::remove_all(base);
}

}  // namespace
}  // namespace qv::screens::testing
