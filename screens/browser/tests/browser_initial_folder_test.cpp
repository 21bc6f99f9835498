// A browser page opened at a folder (the Recent page's Location): the stack holds the roots,
// the root and every folder on the way as if the user had walked there; only the folder is
// listed at once, each level above is listed when the user goes up to it, and a folder that
// is gone shows the error in place of its entries (the text that says so) with the way up
// still open.

#include <gtest/gtest.h>

#include <stdexcept>

#include "client/peer_api_error.hpp"
#include "host/file_operation_error.hpp"
#include "screens/browser/browser_page_session.hpp"
#include "screens/browser/tests/support/browser_fixture.hpp"
#include "translations/texts.hpp"

namespace qv::screens::testing {
namespace {

// Opens a page straight at a path inside root "s" and follows the stack of locations, the
// breadcrumb and the listing requests from there. The source numbers requests in the order they
// come, and a test answers or fails them by that number after untilRequests has seen them arrive.
// Going up, jumping by the breadcrumb and a failed listing are each played through this way. The
// error texts are checked without a page, and the last test builds a whole page session over a
// source it makes itself.
class BrowserInitialFolderTest : public BrowserFixture {
 protected:
  void openAt(std::string path) {
    open({root("r", "Share"), root("s", "Photos")}, DeviceType::windows, "s", std::move(path));
  }
  // A location without a rootId is the list of roots. A root's own folder has an empty path and
  // therefore reads "s/".
  std::vector<std::string> stackPaths() const {
    std::vector<std::string> paths;
    for (const auto& location : page->locations()) {
      paths.push_back(location.rootId ? *location.rootId + "/" + location.relativePath
                                      : std::string("roots"));
    }
    return paths;
  }
  std::vector<std::string> breadcrumb() const {
    std::vector<std::string> titles;
    for (const auto& title : page->breadcrumb()) titles.push_back(title.toStdString());
    return titles;
  }
};

TEST_F(BrowserInitialFolderTest, TheStackHoldsEveryLevelOnTheWayAndOnlyTheFolderIsListed) {
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> stack;
    std::vector<std::string> titles;
  };
  // The breadcrumb starts with the device's name for the level of roots and shows a root by its
  // name, not its id. "/2024//trip/" gives the same levels as "2024/trip", since empty pieces
  // between slashes add no location.
  const std::vector<Case> cases{
      {"the root itself", "", {"roots", "s/"}, {"Desk", "Photos"}},
      {"one folder", "2024", {"roots", "s/", "s/2024"}, {"Desk", "Photos", "2024"}},
      {"three folders",
       "2024/trip/day 1",
       {"roots", "s/", "s/2024", "s/2024/trip", "s/2024/trip/day 1"},
       {"Desk", "Photos", "2024", "trip", "day 1"}},
      {"empty segments left out",
       "/2024//trip/",
       {"roots", "s/", "s/2024", "s/2024/trip"},
       {"Desk", "Photos", "2024", "trip"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openAt(c.path);
    EXPECT_EQ(stackPaths(), c.stack);
    EXPECT_EQ(breadcrumb(), c.titles);
    EXPECT_TRUE(page->loading());
    // One request, whatever the depth: the levels above are on the stack but have not been asked
    // for.
    ASSERT_EQ(source->requestCount(), 1u);
    EXPECT_EQ(source->describe(0), c.stack.back());
    page.reset();
  }
}

TEST_F(BrowserInitialFolderTest, GoingUpListsEachParentInTurnAndThenShowsTheRoots) {
  openAt("2024/trip");
  answer(0, {file("s", "2024/trip/a.jpg")});
  EXPECT_EQ(visibleNames(), std::vector<std::string>{"a.jpg"});
  EXPECT_FALSE(page->loading());

  EXPECT_TRUE(page->interceptPop());  // back, as the key and the system back do
  EXPECT_EQ(currentPath(), "s/2024");
  EXPECT_TRUE(page->loading());
  untilRequests(2);
  EXPECT_EQ(source->describe(1), "s/2024");
  answer(1, {folder("s", "2024/trip"), folder("s", "2024/home")});
  EXPECT_EQ(visibleNames(), (std::vector<std::string>{"home", "trip"}));

  // Once listed, a level shows its entries again without asking.
  page->openFolderAt(1);
  // Row 1 is trip, as home sorts before it. Its earlier listing was not kept when the page went
  // up, so going in asks again.
  untilRequests(3);
  answer(2, {file("s", "2024/trip/a.jpg")});
  EXPECT_EQ(currentPath(), "s/2024/trip");
  EXPECT_TRUE(page->goUp());
  EXPECT_EQ(visibleNames(), (std::vector<std::string>{"home", "trip"}));
  EXPECT_FALSE(page->loading());

  EXPECT_TRUE(page->goUp());
  untilRequests(4);
  EXPECT_EQ(source->describe(3), "s/");
  answer(3, {folder("s", "2024")});
  EXPECT_EQ(visibleNames(), std::vector<std::string>{"2024"});

  // The roots came with the opened device: nothing is asked.
  EXPECT_TRUE(page->goUp());
  EXPECT_EQ(currentPath(), "roots");
  EXPECT_EQ(visibleNames(), (std::vector<std::string>{"Photos", "Share"}));
  EXPECT_FALSE(page->loading());
  settle();
  // The whole walk took four requests: trip, 2024, trip again and the root. Returning to 2024 and
  // to the roots added none.
  EXPECT_EQ(source->requestCount(), 4u);
  // There is no level above the roots, so goUp reports that it did nothing.
  EXPECT_FALSE(page->goUp());
}

TEST_F(BrowserInitialFolderTest, TheBreadcrumbJumpsToAnUnlistedLevelAndALateDeepReplyIsDropped) {
  openAt("2024/trip/day 1");
  // Lets the source deliver a reply although its token was cancelled. Otherwise the late answer
  // would never arrive and the test could not show that the page drops it.
  source->setHonourCancel(false);
  page->goToLevel(2);  // "2024", before the folder's own listing came
  EXPECT_TRUE(source->tokenCancelled(0));
  untilRequests(2);
  EXPECT_EQ(source->describe(1), "s/2024");
  answer(0, {file("s", "2024/trip/day 1/late.jpg")});
  // The reply for "day 1" has come, but the page has moved on, so it must neither fill the list
  // nor end the loading that request 1 stands for.
  EXPECT_TRUE(page->loading());
  answer(1, {folder("s", "2024/trip")});
  EXPECT_EQ(currentPath(), "s/2024");
  EXPECT_EQ(visibleNames(), std::vector<std::string>{"trip"});
  // The roots, "s/" and "s/2024": the two deeper levels left the stack with the jump.
  EXPECT_EQ(page->locations().size(), 3u);
  EXPECT_FALSE(page->loading());
}

TEST_F(BrowserInitialFolderTest, AFolderThatIsGoneShowsTheErrorAndTheWayUpListsItsParent) {
  openAt("2024/gone");
  source->fail(0, std::make_exception_ptr(PeerApiError("entry-unavailable", "Gone")));
  settle();
  // The error is dereferenced below, so the test has to stop here if there is none.
  ASSERT_TRUE(page->hasLoadError());
  EXPECT_EQ(loadErrorText(*page->loadError(), page->displayName().toStdString()),
            i18n::t().browser.itemNoLongerAccessible());
  EXPECT_FALSE(page->hasEntries());
  EXPECT_EQ(page->breadcrumb().back(), QStringLiteral("gone"));
  EXPECT_TRUE(snacks.empty());

  EXPECT_TRUE(page->goUp());  // the error view's way up
  // The error belongs to the level just left and goes at once, before the parent's listing has
  // come.
  EXPECT_FALSE(page->hasLoadError());
  untilRequests(2);
  answer(1, {folder("s", "2024/kept")});
  EXPECT_EQ(currentPath(), "s/2024");
  EXPECT_EQ(visibleNames(), std::vector<std::string>{"kept"});
}

TEST(BrowserLoadErrorText, WhatTheErrorViewSaysInPlaceOfTheEntries) {
  const std::string gone(i18n::t().browser.itemNoLongerAccessible());
  const std::string failed(i18n::t().browser.loadFailed());
  struct Case {
    const char* name;
    std::exception_ptr error;
    std::string text;
  };
  // The error's code picks the text. Of these cases only read-not-allowed gives a text that names
  // the device; a code the view has no special words for and an exception without a code both end
  // at loadFailed.
  const Case cases[] = {
      {"browsing refused", std::make_exception_ptr(PeerApiError("read-not-allowed", "No")),
       i18n::t().browser.browsingDisabled("Desk")},
      {"a folder that is gone", std::make_exception_ptr(PeerApiError("entry-unavailable", "x")),
       gone},
      {"a shared folder that is gone",
       std::make_exception_ptr(PeerApiError("root-unavailable", "x")), gone},
      {"this device's own files", std::make_exception_ptr(FileOperationException("entry-busy")),
       gone},
      {"another peer error", std::make_exception_ptr(PeerApiError("rate-limit", "Slow")), failed},
      {"unpaired below the roots", std::make_exception_ptr(PeerApiError("unpaired", "Who")),
       failed},
      {"any other error", std::make_exception_ptr(std::runtime_error("connection reset")), failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(loadErrorText(describeError(c.error), "Desk"), c.text);
  }
}

TEST_F(BrowserInitialFolderTest, TheProgramsPageForADeviceOpensAtTheGivenFolder) {
  source = std::make_shared<FakeFileSource>(loop.executor(), DeviceType::windows, "Desk");
  const OpenedFileSource opened{source, {root("r", "Share"), root("s", "Photos")}, true, true};
  struct Case {
    const char* name;
    std::optional<std::string> rootId;
    std::string path;
    std::string current;
  };
  const std::vector<Case> cases{
      {"at a folder", "s", "2024/trip", "s/2024/trip"},
      {"at a root", "s", "", "s/"},
      {"without a location", std::nullopt, "", "roots"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One source serves all the cases, so its request numbers run on. The count so far is the
    // index of the request this case is about to make.
    const std::size_t asked = source->requestCount();
    // As the devices core hands it over, without a registry.
    BrowserServices services = programBrowserServices(bridge, {}, opened);
    // Both fields have to be set before the services are moved into the session. No root id means
    // the page starts at the roots.
    services.initialRootId = c.rootId;
    services.initialPath = c.path;
    auto session = std::make_unique<BrowserPageSession>(std::move(services));
    const auto& last = session->controller()->locations().back();
    EXPECT_EQ(last.rootId ? *last.rootId + "/" + last.relativePath : std::string("roots"),
              c.current);
    if (!c.path.empty()) {
      // The page's error view reads the session's text.
      untilRequests(asked + 1);
      source->fail(asked, std::make_exception_ptr(PeerApiError("entry-unavailable", "Gone")));
      // The error reaches the session's text through the loop, so it is polled for.
      ASSERT_TRUE(shell::testing::waitUntil([&] {
        settle();
        return !session->loadErrorText().isEmpty();
      }));
      EXPECT_EQ(session->loadErrorText().toStdString(), i18n::t().browser.itemNoLongerAccessible());
    }
    // The session is told that its page is gone before it is destroyed, and settle then lets the
    // work left on the loop end before the next case uses the same source.
    session->pageRemoved();
    session.reset();
    settle();
  }
}

}  // namespace
}  // namespace qv::screens::testing
