/*
 * Tests the port through which code on the app loop uses the window, the snack bar and the
 * dialogs. Each request starts as a coroutine on the loop, while the test, on the GUI thread,
 * keeps turning events so that the port's GUI work can run. In-app questions pass through the
 * dialog host, where a connected lambda plays the user and responds by id; the save dialog is a
 * real Qt widget that the tests find and operate. Cancelled waits are covered for both kinds,
 * since a dialog must not outlast its caller.
 */
#include "shell/qt_ui_port.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QJSEngine>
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
#include "platform/async/spawn.hpp"
#include "shell/app_context.hpp"
#include "shell/shell_state.hpp"
#include "shell/tests/support/qt_app.hpp"

namespace qv::shell {
namespace {

using testing::qtApp;
using testing::waitUntil;

// Runs `body` on the app loop while the GUI thread keeps turning, and answers its result.
template <class R>
R onLoop(AppLoop& loop, std::function<asio::awaitable<R>()> body) {
  // The coroutine refers to body, run and result on this stack frame; get() below holds the frame
  // until the result is set. As set_value needs an argument, a body with nothing to answer returns
  // a dummy bool.
  std::promise<R> result;
  auto run = [&]() -> asio::awaitable<void> { result.set_value(co_await body()); };
  spawnDetached(loop.executor(), "a test's coroutine", run());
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
    // The port's window callback captures this, so a Parts must stay where it was built.
    explicit Parts(AppLoop& loop)
        : bridge(loop.executor()),
          context(state, texts, &bridge),
          ui(
              bridge, [this](bool) { return &window; }, &context) {}
    // The order matters: the context refers to the state, the texts and the bridge, and the port
    // to the bridge and the context. Destruction runs in reverse, so each user goes before what it
    // uses.
    QtBridge bridge;
    QQuickWindow window;
    ShellState state;
    TranslationProvider texts;
    AppContext context;
    QtUiPort ui;
  };

  QtUiPortTest() {
    qtApp();
    loop.start();
    // Built in place, after the application object exists, which a QQuickWindow needs, and once
    // the loop is running.
    parts.emplace(loop);
  }
  ~QtUiPortTest() override {
    parts.reset();
    loop.stop();
    loop.join();
  }

  AppLoop loop{1};
  // Optional so that the constructor can delay building it, and the destructor can end it ahead of
  // the loop, which is declared first.
  std::optional<Parts> parts;
};

TEST_F(QtUiPortTest, ShowsTheHiddenWindowAndReportsItsStateAndTheSnackBar) {
  QtUiPort& ui = parts->ui;
  QQuickWindow& window = parts->window;
  ShellState& state = parts->state;
  SnackBarModel& snacks = *parts->context.snacks();
  // The state is asked for on the loop, as the core would do it, although the window itself
  // belongs to this thread.
  auto before = onLoop<WindowState>(loop, [&] { return ui.windowState(); });
  EXPECT_FALSE(before.visible);
  EXPECT_EQ(onLoop<NavigatorPresence>(loop, [&] { return ui.rootNavigator(); }),
            NavigatorPresence::none);

  // Both calls are awaited in one coroutine, so the window has been shown and the message set by
  // the time the checks below read them directly.
  onLoop<bool>(loop, [&]() -> asio::awaitable<bool> {
    co_await ui.showAndFocusWindow();
    co_await ui.showErrorSnackBar("Port 41288 is in use");
    co_return true;
  });
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(onLoop<WindowState>(loop, [&] { return ui.windowState(); }).visible);
  EXPECT_TRUE(snacks.visible());
  EXPECT_EQ(snacks.text(), "Port 41288 is in use");
  EXPECT_TRUE(snacks.error());

  // The window is already visible here, yet the navigator was absent until now: its presence
  // follows the shell's ready state, not the window.
  state.setReady();
  EXPECT_EQ(onLoop<NavigatorPresence>(loop, [&] { return ui.rootNavigator(); }),
            NavigatorPresence::shown);
}

TEST_F(QtUiPortTest, QuestionsAreAnsweredByTheScreensDialogsAndAGivenUpOneCloses) {
  QtUiPort& ui = parts->ui;
  DialogHost& dialogs = *parts->context.dialogs();
  // The dialog layer's part: answer each kind as a user would, except the last question.
  std::vector<QString> asked;
  // Counts closings without an answer. Three of the four questions are responded to and must not
  // add to it, so the final count is 1.
  int closed = 0;
  QObject::connect(&dialogs, &DialogHost::opened,
                   [&](int id, const QString& kind, const QVariantMap& parameters) {
                     asked.push_back(kind);
                     if (kind == "uploadConflict") {
                       EXPECT_EQ(parameters.value("names").toString(), "a.txt\nb.txt");
                       // An explicit no, which must come back as false and stay distinct from the
                       // empty answer of a dismissal.
                       dialogs.respond(id, false);
                     } else if (kind == "nameInput") {
                       EXPECT_EQ(parameters.value("initialText").toString(), "report.pdf");
                       EXPECT_TRUE(parameters.value("selectBaseName").toBool());
                       dialogs.respond(id, QStringLiteral("summary.pdf"));
                     } else if (parameters.value("title") == "Dismiss me") {
                       // An invalid QVariant stands for a dismissal and reaches the caller as
                       // nullopt. "Delete?" matches no branch, so it stays open until its caller
                       // gives up.
                       dialogs.respond(id, QVariant());
                     }
                   });
  QObject::connect(&dialogs, &DialogHost::closed, [&](int) { ++closed; });

  EXPECT_EQ(onLoop<std::optional<bool>>(
                loop, [&] { return ui.showUploadConflictDialog("a.txt\nb.txt"); }),
            false);
  EXPECT_EQ(onLoop<std::optional<std::string>>(
                loop, [&] { return ui.showNameInputDialog("Rename", "report.pdf", "", true); }),
            "summary.pdf");
  EXPECT_EQ(onLoop<std::optional<bool>>(
                loop, [&] { return ui.showYesNoDialog("Dismiss me", std::nullopt); }),
            std::nullopt);

  // A caller that stops waiting closes its dialog, which then answers nobody.
  using namespace asio::experimental::awaitable_operators;
  const bool gaveUp = onLoop<bool>(loop, [&]() -> asio::awaitable<bool> {
    // A short limit is enough, since nobody answers this question and the timer is bound to win.
    asio::steady_timer limit(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
    // The operator cancels the side that loses, and that cancellation is what makes the port close
    // the dialog. Index 0 would be an answer, index 1 is the timer.
    auto either = co_await (ui.showYesNoDialog("Delete?", std::string("Really?")) ||
                            limit.async_wait(asio::use_awaitable));
    co_return either.index() == 1;
  });
  EXPECT_TRUE(gaveUp);
  // The closing takes place on the GUI side and may come after the coroutine has ended, so it is
  // waited for, not checked at once.
  EXPECT_TRUE(waitUntil([&] { return closed == 1 && dialogs.openCount() == 0; }));
  EXPECT_EQ(asked, (std::vector<QString>{"uploadConflict", "nameInput", "confirm", "confirm"}));
}

TEST_F(QtUiPortTest, TheApprovalPageAndThePairingQuestionAnswerThroughTheDialogHost) {
  QtUiPort& ui = parts->ui;
  DialogHost& dialogs = *parts->context.dialogs();
  FavoriteDevice candidate;
  candidate.id = "issued-here";
  candidate.fingerprint = "fp";
  candidate.alias = "Laptop";
  candidate.pairId = "issued-there";
  candidate.allowWrite = true;
  // The page's answers in turn: an edited accept (with identifiers it may not change), a
  // dismissal, a confirmed question, a dismissed question.
  std::vector<QVariant> answers{QVariantMap{{"accept", true},
                                            {"edited", true},
                                            {"device", QVariantMap{{"id", "forged"},
                                                                   {"pairId", "forged"},
                                                                   {"editedAlias", "Desk"},
                                                                   {"allowRead", true},
                                                                   {"allowWrite", false},
                                                                   {"hideDevice", true}}}},
                                QVariant(), true, QVariant()};
  std::vector<QString> asked;
  QObject::connect(&dialogs, &DialogHost::opened,
                   [&](int id, const QString& kind, const QVariantMap& parameters) {
                     asked.push_back(kind);
                     if (kind == "pairingApproval") {
                       const QVariantMap shown = parameters.value("candidate").toMap();
                       EXPECT_EQ(shown.value("name").toString(), "Laptop");
                       EXPECT_FALSE(shown.contains("pairId"));  // secrets stay in the core
                     } else {
                       EXPECT_EQ(parameters.value("heading").toString(), "Pair with Desk?");
                     }
                     // Each dialog uses up one answer, so the list must hold as many as there are
                     // dialogs below. The answer is removed before responding, so a dialog opened
                     // as a result would find the next one.
                     const QVariant answer = answers.front();
                     answers.erase(answers.begin());
                     dialogs.respond(id, answer);
                   });

  const auto accepted =
      onLoop<PairingApproval>(loop, [&] { return ui.showPairingApprovalDialog(candidate); });
  EXPECT_EQ(accepted.choice, PairingApproval::Choice::accept);
  EXPECT_TRUE(accepted.edited);
  // Built from the candidate, so its id and pairId must be the original ones and not "forged". The
  // page's permitted edits do arrive: writing goes from true to false, the device is hidden and
  // the alias becomes "Desk".
  EXPECT_EQ(accepted.device,
            candidate.copyWith({.allowWrite = false,
                                .hideDevice = true,
                                .editedAlias = std::optional<std::string>("Desk")}));
  const auto dismissed =
      onLoop<PairingApproval>(loop, [&] { return ui.showPairingApprovalDialog(candidate); });
  // A dismissed approval counts as a refusal, whereas the dismissed question further down stays an
  // empty answer.
  EXPECT_EQ(dismissed.choice, PairingApproval::Choice::decline);

  Device desk{"10.0.0.2", 41288, "fp2", "Desk", std::nullopt, DeviceType::windows};
  EXPECT_EQ(onLoop<std::optional<bool>>(loop, [&] { return ui.showPairConfirmDialog(desk); }),
            true);
  EXPECT_EQ(onLoop<std::optional<bool>>(loop, [&] { return ui.showPairConfirmDialog(desk); }),
            std::nullopt);
  EXPECT_EQ(asked,
            (std::vector<QString>{"pairingApproval", "pairingApproval", "message", "message"}));
}

TEST_F(QtUiPortTest, AnAnswerFromScriptReachesTheCoreAsPlainValues) {
  // The dialog layer answers with script objects, which only the GUI thread may read: the
  // core gets maps, lists and values of its own, still whole once the engine is gone.
  DialogHost& dialogs = *parts->context.dialogs();
  // Filled by the callback during respond(), inside the script call, so no events need to be
  // turned before it is read.
  QVariant got;
  const int id = dialogs.request(QStringLiteral("pairingApproval"), {},
                                 [&](QVariant answer) { got = std::move(answer); });
  {
    QJSEngine engine;
    // The host has no QObject parent to protect it by default, and an engine may delete such an
    // object that it wraps. Explicit C++ ownership leaves it to the context.
    QJSEngine::setObjectOwnership(&dialogs, QJSEngine::CppOwnership);
    engine.globalObject().setProperty("dialogs", engine.newQObject(&dialogs));
    const QJSValue done = engine.evaluate(
        QStringLiteral("dialogs.respond(%1, {accept: true, device: {editedAlias: 'Desk'}, "
                       "tags: [{name: 'x'}, 2]})")
            .arg(id));
    ASSERT_FALSE(done.isError()) << done.toString().toStdString();
  }
  // The exact type is checked, not just whether toMap() works: a variant still wrapping a script
  // value could convert too, but would depend on the engine that is now gone.
  ASSERT_EQ(got.metaType(), QMetaType::fromType<QVariantMap>());
  const QVariantMap answer = got.toMap();
  EXPECT_TRUE(answer.value("accept").toBool());
  ASSERT_EQ(answer.value("device").metaType(), QMetaType::fromType<QVariantMap>());
  EXPECT_EQ(answer.value("device").toMap().value("editedAlias").toString(), "Desk");
  // The conversion has to reach every depth: here a map inside a list inside the answer, next to a
  // plain number.
  const QVariantList tags = answer.value("tags").toList();
  ASSERT_EQ(tags.size(), 2);
  ASSERT_EQ(tags[0].metaType(), QMetaType::fromType<QVariantMap>());
  EXPECT_EQ(tags[0].toMap().value("name").toString(), "x");
  EXPECT_EQ(tags[1].toInt(), 2);
}

// Must be called on the GUI thread. Hidden dialogs are passed over, because a closed one can
// remain among the top-level widgets until it is deleted.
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
  spawnDetached(loop.executor(), "a test's coroutine", run());
  QFileDialog* dialog = nullptr;
  // The port opens the dialog on this thread, so events are turned until it shows up.
  EXPECT_TRUE(waitUntil([&] { return (dialog = openSaveDialog()) != nullptr; }));
  // This text is neither nullopt nor a path the callers expect, so their comparison fails as well.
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
  // The directory is new and empty, so the file does not exist and accepting raises no question
  // about overwriting.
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
    // QFileDialog::accept is protected, so it is reached by name through the meta-object. The
    // direct connection runs it before the lambda returns.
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
    // Has to be long enough for the dialog to appear before the time is up, as the test wants to
    // see it open first.
    asio::steady_timer limit(co_await asio::this_coro::executor, std::chrono::milliseconds(300));
    auto ask = ui.askSaveLocation("report.pdf");
    auto wait = limit.async_wait(asio::use_awaitable);
    // Awaitables can be moved but not copied, hence the moves. When the timer finishes first, the
    // operator cancels the question.
    auto first = co_await (std::move(ask) || std::move(wait));
    winner.set_value(first.index());
  };
  spawnDetached(loop.executor(), "a test's coroutine", race());
  // Proves that the dialog was really open; otherwise the last check would also pass if it had
  // never appeared.
  EXPECT_TRUE(waitUntil([] { return openSaveDialog() != nullptr; }));
  auto result = winner.get_future();
  EXPECT_TRUE(waitUntil(
      [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(result.get(), 1u);  // the timer
  // The dialog is closed on this thread, possibly after the race has reported its winner, so
  // events are turned until it is gone.
  EXPECT_TRUE(waitUntil([] { return openSaveDialog() == nullptr; }));
}

}  // namespace
}  // namespace qv::shell
