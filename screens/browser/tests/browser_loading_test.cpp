// Locations and loading of the browser page against a file source that answers late, out of
// order, with errors and after cancellation.

#include <gtest/gtest.h>

#include <filesystem>

#include "client/download_cache.hpp"
#include "client/peer_api_error.hpp"
#include "host/file_operation_error.hpp"
#include "platform/keep_awake/keep_awake.hpp"
#include "screens/browser/tests/support/browser_fixture.hpp"
#include "translations/texts.hpp"

namespace qv::screens::testing {
namespace {

using namespace std::chrono_literals;

// Drives a browser page against a fake source that holds each request until a test answers or
// fails it. Requests are numbered from zero in the order they are made, so untilRequests(n) waits
// until request n-1 can be addressed. Tests swap the order of answers, or leave cancelled requests
// answerable, and then check location, entries, loading state and errors. The shared helper uses
// up request 0, so a test that calls it starts its own numbering at 1.
class BrowserLoadingTest : public BrowserFixture {
 protected:
  // One root "r" opened at once and listed with folders A and B and a file.
  void openListedRoot(DeviceType type = DeviceType::windows) {
    open({root("r", "Share")}, type);
    untilRequests(1);
    answer(0, {folder("r", "A"), folder("r", "B"), file("r", "notes.txt")});
    // A fatal assertion in a helper returns from the helper alone; the calling test would still
    // run on.
    ASSERT_EQ(currentPath(), "r/");
  }
};

TEST_F(BrowserLoadingTest, StartOpensTheOnlyOrTheGivenRootAndOtherwiseStaysOnTheRoots) {
  struct Case {
    const char* name;
    std::vector<FileRootDto> roots;
    std::optional<std::string> initialRoot;
    std::string initialPath;
    std::string path;  // current location after start
    QString title;     // its breadcrumb title
    std::size_t requests;
  };
  // The roots are handed to the page, so staying on them costs no request. Entering a root or a
  // folder costs exactly one, which is why the loop can derive the expected loading state from the
  // request count.
  const std::vector<Case> cases{
      {"one root", {root("r", "Share")}, std::nullopt, "", "r/", "Share", 1},
      {"two roots", {root("r", "Share"), root("s", "Music")}, std::nullopt, "", "roots", "Desk", 0},
      {"given root", {root("r", "Share"), root("s", "Music")}, "s", "", "s/", "Music", 1},
      {"given folder", {root("r", "Share"), root("s", "Music")}, "s", "a/b", "s/a/b", "b", 1},
      {"unknown root", {root("r", "Share"), root("s", "Music")}, "x", "", "roots", "Desk", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.roots, DeviceType::windows, c.initialRoot, c.initialPath);
    EXPECT_EQ(currentPath(), c.path);
    EXPECT_EQ(page->breadcrumb().back(), c.title);
    EXPECT_EQ(page->loading(), c.requests == 1);
    EXPECT_EQ(source->requestCount(), c.requests);
    if (c.requests) {
      EXPECT_EQ(source->describe(0), c.path);
    }
    page.reset();
  }
}

TEST_F(BrowserLoadingTest, AReplyForALevelTheUserHasLeftChangesNothing) {
  openListedRoot();
  // With cancellation ignored by the fake, the late answer really is delivered, so it is the page
  // that has to drop it.
  source->setHonourCancel(false);
  openRow("A");
  untilRequests(2);
  // The key is root id, NUL, path. It is joined from a std::string because a plain literal "r\0A"
  // would be cut at the NUL.
  EXPECT_EQ(page->openingKey().toStdString(), std::string("r") + '\0' + "A");
  // A is not a location until its listing arrives, so going up leaves "r/" for the roots and
  // cancels request 1 on the way.
  EXPECT_TRUE(page->goUp());
  EXPECT_TRUE(source->tokenCancelled(1));
  EXPECT_TRUE(page->openingKey().isEmpty());
  answer(1, {file("r", "A/late.txt")});
  EXPECT_EQ(currentPath(), "roots");
  EXPECT_FALSE(page->loading());
  EXPECT_TRUE(snacks.empty());
}

TEST_F(BrowserLoadingTest, OpeningAThenBShowsOnlyB) {
  openListedRoot();
  source->setHonourCancel(false);
  openRow("A");
  untilRequests(2);
  openRow("B");  // refused while A opens
  EXPECT_EQ(source->requestCount(), 2u);
  // Level 0 is the roots and level 1 is "r/", the current location. Going there moves nowhere but
  // drops the pending opening, so the next row is accepted.
  page->goToLevel(1);  // the breadcrumb frees the page
  openRow("B");
  untilRequests(3);
  // The newer request is answered first; if the reply for A were still accepted, it would replace
  // B afterwards.
  answer(2, {file("r", "B/b.txt")});
  answer(1, {file("r", "A/a.txt")});
  EXPECT_EQ(currentPath(), "r/B");
  EXPECT_EQ(visibleNames(), std::vector<std::string>{"b.txt"});
  EXPECT_EQ(page->locations().size(), 3u);
}

TEST_F(BrowserLoadingTest, TheNewestOfOverlappingReloadsWinsAndAReloadLosesToAnOpening) {
  openListedRoot();
  source->setHonourCancel(false);
  // These become requests 1 and 2. Answering 2 ends loading although 1 is still open, and the
  // later answer to 1 must not bring back old.txt.
  page->load();
  page->load();
  untilRequests(3);
  answer(2, {file("r", "new.txt")});
  EXPECT_FALSE(page->loading());
  answer(1, {file("r", "old.txt")});
  EXPECT_EQ(visibleNames(), std::vector<std::string>{"new.txt"});

  answer(0, {folder("r", "A")});  // the first listing once more, long after
  EXPECT_EQ(visibleNames(), std::vector<std::string>{"new.txt"});

  // The listing now holds just new.txt, so this reload brings back a row A to open.
  page->load();
  untilRequests(4);
  answer(3, {folder("r", "A")});
  // Request 4 is left open on purpose: it reloads "r/" while request 5 opens A. Its answer comes
  // after A is shown and must not put reloaded.txt there.
  page->load();
  untilRequests(5);
  openRow("A");
  untilRequests(6);
  page->load();  // pull to refresh while opening does nothing
  settle();
  EXPECT_EQ(source->requestCount(), 6u);
  answer(5, {file("r", "A/in-a.txt")});
  answer(4, {file("r", "reloaded.txt")});
  EXPECT_EQ(currentPath(), "r/A");
  EXPECT_EQ(visibleNames(), std::vector<std::string>{"in-a.txt"});
}

TEST_F(BrowserLoadingTest, ErrorsStayInPlaceOfTheListingAndFailedOpeningsKeepTheLocation) {
  openListedRoot();
  page->load();
  untilRequests(2);
  source->fail(1, std::make_exception_ptr(PeerApiError("entry-unavailable", "Gone")));
  settle();
  ASSERT_TRUE(page->hasLoadError());
  EXPECT_EQ(page->loadErrorKind(), "peer");
  EXPECT_EQ(page->loadErrorCode(), "entry-unavailable");
  EXPECT_FALSE(page->loading());
  EXPECT_EQ(visibleNames().size(), 3u);  // the old entries are kept behind the error

  page->load();
  untilRequests(3);
  // The error goes away as soon as the retry starts, before any answer.
  EXPECT_FALSE(page->hasLoadError());
  answer(2, {file("r", "back.txt")});
  EXPECT_FALSE(page->hasLoadError());

  struct Case {
    std::exception_ptr error;
    std::string snack;
  };
  const std::vector<Case> failures{
      {std::make_exception_ptr(PeerApiError("read-not-allowed", "Browsing is off")),
       "Browsing is off"},
      // This device's refusals read as a sentence, not as their code.
      {std::make_exception_ptr(FileOperationException(filecode::kEntryBusy)),
       std::string(i18n::t().browser.itemBusy())},
      // Anything else reads as the general sentence, never as its own words.
      {std::make_exception_ptr(std::runtime_error("socket closed")),
       std::string(i18n::t().common.unexpectedError())},
  };
  // The last answer left only back.txt, so folder A has to be listed again before the loop can
  // open it.
  page->load();
  untilRequests(4);
  answer(3, {folder("r", "A")});
  // Index of the next request, as 0 to 3 are used. The first round waits for five requests and
  // fails number 4, the second waits for six and fails number 5.
  std::size_t next = 4;
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.snack);
    snacks.clear();
    openRow("A");
    untilRequests(next + 1);
    source->fail(next++, failure.error);
    settle();
    EXPECT_EQ(snacks, std::vector<std::string>{failure.snack});
    EXPECT_EQ(currentPath(), "r/");
    EXPECT_TRUE(page->openingKey().isEmpty());
    EXPECT_FALSE(page->loading());
    // A failed opening is told by a snack; the load error is kept for reloads of the current
    // listing.
    EXPECT_FALSE(page->hasLoadError());
  }
}

TEST_F(BrowserLoadingTest, RepliesAfterThePageIsGoneAreDropped) {
  openListedRoot();
  source->setHonourCancel(false);
  page->load();
  untilRequests(2);
  // Destroying the page cancels its open request, yet the fake still answers it, so the reply must
  // not touch the destroyed page.
  page.reset();
  EXPECT_TRUE(source->tokenCancelled(1));
  answer(1, {file("r", "late.txt")});  // reaches no page
}

TEST_F(BrowserLoadingTest, AFailureOfACancelledRequestIsDroppedSilently) {
  openListedRoot();
  page->load();
  untilRequests(2);
  page->goToLevel(0);  // cancels; the fake then fails with the cancellation error
  settle();
  EXPECT_FALSE(page->hasLoadError());
  EXPECT_TRUE(source->tokenCancelled(1));
  EXPECT_EQ(currentPath(), "roots");
}

TEST_F(BrowserLoadingTest, UnpairedClosesOnlyTheRootsOfARemoteDevice) {
  struct Case {
    const char* name;
    DeviceType type;
    bool atRoots;
    bool closes;
  };
  const std::vector<Case> cases{
      {"remote roots", DeviceType::windows, true, true},
      {"this device's roots", DeviceType::thisDevice, true, false},
      {"remote folder", DeviceType::windows, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pops = 0;
    questions.clear();
    // With two roots and no initial one the page stays on the roots and sends nothing. Given "r",
    // it opens that root with request 0, which must be answered before the reload.
    open({root("r", "Share"), root("s", "Music")}, c.type,
         c.atRoots ? std::nullopt : std::optional<std::string>("r"));
    settle();
    if (!c.atRoots) {
      untilRequests(1);
      answer(0, {});
    }
    page->load();
    // The reload is request 0 at the roots and request 1 inside a folder, where the opening came
    // first.
    const std::size_t i = c.atRoots ? 0 : 1;
    untilRequests(i + 1);
    source->fail(i, std::make_exception_ptr(PeerApiError("unpaired", "Unpaired")));
    settle();
    clock->advance(0ms);
    EXPECT_EQ(pops, c.closes ? 1 : 0);
    EXPECT_TRUE(questions.empty());  // never asked, even with confirmation on
    // Where the page stays open, the failure shows as an ordinary load error instead.
    EXPECT_EQ(page->hasLoadError(), !c.closes);
    page.reset();
  }
}

TEST_F(BrowserLoadingTest, RootsReloadReplacesRootsAndRights) {
  open({root("r", "Share"), root("s", "Music")});
  page->load();
  untilRequests(1);
  EXPECT_EQ(source->describe(0), "roots");
  source->answerRoots(0, RootListing{{root("t", "Photos")}, false, false});
  settle();
  EXPECT_EQ(visibleNames(), std::vector<std::string>{"Photos"});
  EXPECT_FALSE(page->canWrite());
  EXPECT_FALSE(page->deletesUseTrash());
  // Lookup follows the new list: "t" is found, and "r" is gone with the roots it came from.
  ASSERT_TRUE(page->locateEntryRoot("t"));
  EXPECT_FALSE(page->locateEntryRoot("r"));
}

TEST_F(BrowserLoadingTest, MovesUpTheStackShowTheOldEntriesAtTheSavedOffsetWithoutARequest) {
  openListedRoot();
  answer(0, {});  // no effect: already answered
  viewport.at = 420;
  openRow("A");
  untilRequests(2);
  // The last argument marks the listing as truncated. That mark belongs to A, so it must be gone
  // once the parent is shown again.
  answer(1, {folder("r", "A/deep"), file("r", "A/x.txt")}, true);
  EXPECT_TRUE(page->truncated());
  clock->advance(0ms);
  EXPECT_EQ(viewport.at, 0);
  // Search and selection are switched on inside A to show that going up ends both.
  page->openSearch("x");
  page->enterSelectionMode();

  // The offset saved for "r/" is 420 but the list now ends at 300, so 300 is restored.
  viewport.extent = 300;  // the parent's saved offset is clamped to the list now
  EXPECT_TRUE(page->goUp());
  clock->advance(0ms);
  EXPECT_EQ(viewport.at, 300);
  EXPECT_EQ(source->requestCount(), 2u);
  EXPECT_EQ(visibleNames().size(), 3u);
  EXPECT_FALSE(page->searchOpen());
  EXPECT_FALSE(page->selectionMode());
  EXPECT_FALSE(page->truncated());
  EXPECT_EQ(currentPath(), "r/");
  EXPECT_TRUE(page->goUp());
  // At the roots there is nothing above, so going up reports false and stays.
  EXPECT_FALSE(page->goUp());
  EXPECT_EQ(currentPath(), "roots");

  // Only level 0 is left here; levels outside the stack, on either side, are ignored.
  page->goToLevel(5);
  page->goToLevel(-1);
  EXPECT_EQ(page->locations().size(), 1u);
}

}  // namespace
}  // namespace qv::screens::testing
