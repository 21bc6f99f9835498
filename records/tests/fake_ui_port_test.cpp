#include "records/testing/fake_ui_port.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qv {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

// Runs one awaitable to its end on the calling thread and returns its value or rethrows its
// exception. Without the restart after run(), a second call on the same context would return at
// once with nothing done.
template <class T>
T runOn(asio::io_context& io, asio::awaitable<T> task) {
  std::optional<T> result;
  std::exception_ptr error;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    error = e;
    // After an exception the handler still gets a default-made value, which must not pass for an
    // answer.
    if (!e) result = std::move(value);
  });
  io.run();
  io.restart();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

FavoriteDevice candidate(std::string fingerprint) {
  FavoriteDevice device;
  device.fingerprint = std::move(fingerprint);
  device.alias = "Desk";
  return device;
}

TEST(FakeUiPort, AnswersInQueueOrderThenDismisses) {
  asio::io_context io;
  FakeUiPort ui;
  ui.queueYesNo(true);
  ui.queueYesNo(false);
  EXPECT_EQ(runOn(io, ui.showYesNoDialog("a", std::nullopt)), std::optional<bool>(true));
  EXPECT_EQ(runOn(io, ui.showYesNoDialog("b", "m")), std::optional<bool>(false));
  // Both queued answers are used up, so this reads as dismissed: nullopt, not false.
  EXPECT_EQ(runOn(io, ui.showYesNoDialog("c", std::nullopt)), std::nullopt);
  EXPECT_EQ(ui.countOf("showYesNoDialog"), 3);

  // The queued device differs from the candidate passed in, so the name check below shows which of
  // the two comes back.
  auto edited = candidate("ab").copyWith({.editedAlias = std::string("Mine")});
  ui.queueApproval(PairingApproval{PairingApproval::Choice::accept, edited, true});
  auto approval = runOn(io, ui.showPairingApprovalDialog(candidate("ab")));
  EXPECT_EQ(approval.choice, PairingApproval::Choice::accept);
  EXPECT_EQ(approval.device.displayName(), "Mine");
  EXPECT_EQ(runOn(io, ui.showPairingApprovalDialog(candidate("cd"))).choice,
            PairingApproval::Choice::decline);
  ASSERT_EQ(ui.approvalCandidates().size(), 2u);
  EXPECT_EQ(ui.approvalCandidates()[1].fingerprint, "cd");
}

TEST(FakeUiPort, SaveLocationAnswersThenCancelsAndRecordsTheSuggestedName) {
  asio::io_context io;
  FakeUiPort ui;
  ui.queueSaveLocation(std::string("/home/u/report.pdf"));
  // A queued nullopt and, after it, an empty queue must both read as a cancelled dialog.
  ui.queueSaveLocation(std::nullopt);
  EXPECT_EQ(runOn(io, ui.askSaveLocation("report.pdf")),
            std::optional<std::string>("/home/u/report.pdf"));
  EXPECT_EQ(runOn(io, ui.askSaveLocation("a.txt")), std::nullopt);
  EXPECT_EQ(runOn(io, ui.askSaveLocation("b.txt")), std::nullopt);
  auto calls = ui.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, "askSaveLocation");
  EXPECT_EQ(calls[0].text, "report.pdf");
  EXPECT_EQ(calls[2].text, "b.txt");
}

TEST(FakeUiPort, HeldApprovalPageClosesWhenTheCallerStopsWaiting) {
  asio::io_context io;
  FakeUiPort ui;
  ui.queueApproval(FakeUiPort::HoldOpen{});
  // A coroutine lambda reaches its captures through the closure object, so the closure is a named
  // local that outlives the run.
  auto race = [&]() -> asio::awaitable<bool> {
    asio::steady_timer limit(io, 20ms);
    // The held dialog never answers, so the 20 ms timer finishes first; the || operator then
    // cancels the dialog and waits for it to end. The result's index 1 is the timer.
    auto winner = co_await (ui.showPairingApprovalDialog(candidate("ab")) ||
                            limit.async_wait(asio::use_awaitable));
    co_return winner.index() == 1;
  };
  EXPECT_TRUE(runOn(io, race()));
  EXPECT_EQ(ui.approvalsClosedByCaller(), 1);
}

TEST(FakeUiPort, ShowAndFocusFailureReachesTheCaller) {
  asio::io_context io;
  FakeUiPort ui;
  ui.failShowAndFocus("no window manager");
  auto call = [&]() -> asio::awaitable<bool> {
    co_await ui.showAndFocusWindow();
    co_return true;
  };
  EXPECT_THROW(runOn(io, call()), std::runtime_error);
}

}  // namespace
}  // namespace qv
