#include "shell/qt_ui_port.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>
#include <optional>

#include "platform/async/app_loop.hpp"
#include "shell/shell_state.hpp"
#include "shell/tests/support/qt_app.hpp"

namespace qv::shell {
namespace {

using testing::qtApp;
using testing::waitUntil;

// Runs `body` on the app loop while the GUI thread keeps turning, and answers its result.
template <class R>
R onLoop(AppLoop& loop, std::function<asio::awaitable<R>()> body) {
  std::promise<R> result;
  auto run = [&]() -> asio::awaitable<void> { result.set_value(co_await body()); };
  asio::co_spawn(loop.executor(), run(), asio::detached);
  auto future = result.get_future();
  EXPECT_TRUE(waitUntil(
      [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return future.get();
}

// A port over a hidden window, the app loop running behind it; the port and its bridge go
// before the loop stops.
class QtUiPortTest : public ::testing::Test {
 protected:
  struct Parts {
    explicit Parts(AppLoop& loop) : bridge(loop.executor()), ui(bridge, &window, &state) {}
    QtBridge bridge;
    QQuickWindow window;
    ShellState state;
    QtUiPort ui;
  };

  QtUiPortTest() {
    qtApp();
    loop.start();
    parts.emplace(loop);
  }
  ~QtUiPortTest() override {
    parts.reset();
    loop.stop();
    loop.join();
  }

  AppLoop loop{1};
  std::optional<Parts> parts;
};

TEST_F(QtUiPortTest, ShowsTheHiddenWindowAndReportsItsStateAndTheSnackBar) {
  QtUiPort& ui = parts->ui;
  QQuickWindow& window = parts->window;
  ShellState& state = parts->state;
  auto before = onLoop<WindowState>(loop, [&] { return ui.windowState(); });
  EXPECT_FALSE(before.visible);
  EXPECT_EQ(onLoop<NavigatorPresence>(loop, [&] { return ui.rootNavigator(); }),
            NavigatorPresence::none);

  onLoop<bool>(loop, [&]() -> asio::awaitable<bool> {
    co_await ui.showAndFocusWindow();
    co_await ui.showErrorSnackBar("Port 41288 is in use");
    co_return true;
  });
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(onLoop<WindowState>(loop, [&] { return ui.windowState(); }).visible);
  EXPECT_EQ(state.snackText(), "Port 41288 is in use");
  EXPECT_TRUE(state.snackIsError());

  state.setReady();
  EXPECT_EQ(onLoop<NavigatorPresence>(loop, [&] { return ui.rootNavigator(); }),
            NavigatorPresence::shown);
  // Dialogs of screens that do not exist yet answer as dismissed.
  EXPECT_EQ(onLoop<std::optional<bool>>(
                loop, [&] { return ui.showYesNoDialog("Delete?", std::nullopt); }),
            std::nullopt);
}

QFileDialog* openSaveDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    if (dialog && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

// Opens the save dialog from the app loop, lets `answer` close it on the GUI thread, and
// answers what the loop got back.
std::optional<std::string> askThroughDialog(QtUiPort& ui, AppLoop& loop, std::string suggested,
                                            const std::function<void(QFileDialog&)>& answer) {
  std::promise<std::optional<std::string>> result;
  auto run = [&]() -> asio::awaitable<void> {
    auto chosen = co_await ui.askSaveLocation(suggested);
    result.set_value(chosen);
  };
  asio::co_spawn(loop.executor(), run(), asio::detached);
  QFileDialog* dialog = nullptr;
  EXPECT_TRUE(waitUntil([&] { return (dialog = openSaveDialog()) != nullptr; }));
  if (!dialog) return std::string("no dialog");
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  answer(*dialog);
  auto future = result.get_future();
  EXPECT_TRUE(waitUntil(
      [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return future.get();
}

TEST_F(QtUiPortTest, SaveDialogOffersTheNameAndAnswersTheChosenPathOrNone) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QtUiPort& ui = parts->ui;
  const QString target = home.filePath("chosen.pdf");
  auto chosen = askThroughDialog(ui, loop, "../../report.pdf", [&](QFileDialog& dialog) {
    // Only the name is offered, never the folder part of what a peer sent.
    ASSERT_FALSE(dialog.selectedFiles().isEmpty());
    EXPECT_EQ(QFileInfo(dialog.selectedFiles().front()).fileName(), "report.pdf");
    EXPECT_EQ(QFileInfo(dialog.selectedFiles().front()).absolutePath(),
              dialog.directory().absolutePath());
    // Typed as the user would: selectFile leaves a focused name field alone.
    auto* nameField = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(nameField, nullptr);
    nameField->setText(target);
    QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
  });
  EXPECT_EQ(chosen, std::optional<std::string>(target.toStdString()));

  auto cancelled =
      askThroughDialog(ui, loop, "report.pdf", [](QFileDialog& dialog) { dialog.reject(); });
  EXPECT_EQ(cancelled, std::nullopt);
}

TEST_F(QtUiPortTest, ACallerThatStopsWaitingClosesTheSaveDialog) {
  using namespace asio::experimental::awaitable_operators;
  QtUiPort& ui = parts->ui;
  std::promise<std::size_t> winner;
  auto race = [&]() -> asio::awaitable<void> {
    asio::steady_timer limit(co_await asio::this_coro::executor, std::chrono::milliseconds(300));
    auto ask = ui.askSaveLocation("report.pdf");
    auto wait = limit.async_wait(asio::use_awaitable);
    auto first = co_await (std::move(ask) || std::move(wait));
    winner.set_value(first.index());
  };
  asio::co_spawn(loop.executor(), race(), asio::detached);
  EXPECT_TRUE(waitUntil([] { return openSaveDialog() != nullptr; }));
  auto result = winner.get_future();
  EXPECT_TRUE(waitUntil(
      [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(result.get(), 1u);  // the timer
  EXPECT_TRUE(waitUntil([] { return openSaveDialog() == nullptr; }));
}

}  // namespace
}  // namespace qv::shell
