/*
 * Tests the bridge between the app loop's thread and the GUI thread in both directions. State set
 * on the loop is mirrored into a QML binding, calls from QML run as actions on the loop, and
 * coroutines on the loop await work done on the GUI side. The test body itself runs on the GUI
 * thread, so whatever needs that thread makes progress only while waitUntil turns the event loop.
 * Steps that need the loop alone can use a plain blocking wait.
 */
#include "shell/qt_bridge.hpp"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QThread>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <future>
#include <string>

#include "platform/async/app_loop.hpp"
#include "platform/async/spawn.hpp"
#include "shell/tests/support/qt_app.hpp"

namespace qv::shell {
namespace {

using testing::qtApp;
using testing::waitUntil;

struct Profile {
  std::string alias;
  int port = 0;
  bool operator==(const Profile&) const = default;
};

// Compares with the thread the application object lives in, which is Qt's GUI thread.
bool onGuiThread() {
  return QThread::currentThread() == qtApp().thread();
}

class QtBridgeTest : public ::testing::Test {
 protected:
  QtBridgeTest() {
    qtApp();
    loop.start();
  }
  ~QtBridgeTest() override {
    // Mirrors are stopped on the loop while it still runs, because runOnLoop waits for its
    // function to finish. It also has to come before the members go: profile is declared after
    // bridge and is therefore destroyed first.
    runOnLoop([&] { bridge.stopMirrors(); });
    loop.stop();
    loop.join();
  }
  template <class F>
  void runOnLoop(F fn) {
    std::promise<void> done;
    // Capturing by reference is sound because the caller blocks until done is set. For the same
    // reason fn must not wait for the GUI thread, which turns no events meanwhile.
    asio::post(loop.executor(), [&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }

  AppLoop loop{1};
  QtBridge bridge{loop.executor()};
  StateNotifier<Profile> profile{Profile{"first", 1}};
  std::atomic<int> offThreadConversions{0};
};

TEST_F(QtBridgeTest, AStateReplacedOnTheAppLoopReachesItsQmlBinding) {
  auto* mirror = bridge.mirror<Profile>(profile, [this](const Profile& p) {
    // Counted rather than checked on the spot, so one test at the end covers every conversion, the
    // first as well as the update.
    if (!onGuiThread()) ++offThreadConversions;
    return QVariant(QVariantMap{{"alias", QString::fromStdString(p.alias)}, {"port", p.port}});
  });
  QQmlEngine engine;
  engine.rootContext()->setContextProperty("profile", mirror);
  QQmlComponent component(&engine);
  // The binding guards against an empty value, so it can be evaluated before the first state has
  // arrived; it then shows just ":".
  component.setData(R"(import QtQuick
    Item { property string shown: (profile.value ? profile.value.alias : "") + ":" +
                                  (profile.value ? profile.value.port : "") })",
                    QUrl());
  std::unique_ptr<QObject> item(component.create());
  ASSERT_TRUE(item) << component.errorString().toStdString();
  EXPECT_TRUE(waitUntil([&] { return item->property("shown").toString() == "first:1"; }));

  // The state is set when this returns, but the binding follows only after the GUI thread has
  // handled events, hence the wait below.
  runOnLoop([&] { profile.setState(Profile{"Desk", 41288}); });
  EXPECT_TRUE(waitUntil([&] { return item->property("shown").toString() == "Desk:41288"; }))
      << item->property("shown").toString().toStdString();
  EXPECT_EQ(offThreadConversions.load(), 0);
}

TEST_F(QtBridgeTest, ACallPostedFromQmlRunsOnTheAppLoop) {
  std::promise<std::pair<std::string, bool>> ran;
  bridge.registerAction<std::string>(
      "select", [](const QVariant& v) { return v.toString().toStdString(); },
      [&](std::string tab) {
        ran.set_value({tab, loop.onLoopThread()});
      });
  QQmlEngine engine;
  engine.rootContext()->setContextProperty("bridge", &bridge);
  QQmlComponent component(&engine);
  // The call answers at once whether the name is registered, without waiting for the handler; the
  // unregistered "nothing" gives false.
  component.setData(R"(import QtQuick
    Item { property bool known: bridge.call("select", "devices")
           property bool unknown: bridge.call("nothing") })",
                    QUrl());
  std::unique_ptr<QObject> item(component.create());
  ASSERT_TRUE(item) << component.errorString().toStdString();
  EXPECT_TRUE(item->property("known").toBool());
  EXPECT_FALSE(item->property("unknown").toBool());
  auto result = ran.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(result.get(), (std::pair<std::string, bool>{"devices", true}));
}

TEST_F(QtBridgeTest, OnGuiRunsOnTheGuiThreadAndResumesOnTheAppLoop) {
  std::atomic<bool> fnOnGui{false};
  std::promise<std::pair<int, bool>> resumed;
  // Named: the coroutine refers to the closure, which must outlive it.
  auto body = [&]() -> asio::awaitable<void> {
    const int value = co_await bridge.onGui([&] {
      fnOnGui = onGuiThread();
      return 42;
    });
    resumed.set_value({value, loop.onLoopThread()});
  };
  spawnDetached(loop.executor(), "a test's coroutine", body());
  auto result = resumed.get_future();
  // Events must be turned here: the awaited function needs this very thread, so a blocking wait
  // would leave both sides stuck.
  EXPECT_TRUE(waitUntil(
      [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_TRUE(fnOnGui.load());
  EXPECT_EQ(result.get(), (std::pair<int, bool>{42, true}));
}

TEST_F(QtBridgeTest, GuiFailuresAndLateCompletionsReachTheAwaitingCoroutine) {
  std::promise<std::string> failed;
  std::promise<std::string> later;
  // Keeps the completer beyond the function that received it, so the test can answer later, as a
  // dialog would.
  QtBridge::Completer<std::string> keep;
  auto body = [&]() -> asio::awaitable<void> {
    try {
      co_await bridge.onGui([]() -> int { throw std::runtime_error("no window"); });
    } catch (const std::exception& e) {
      failed.set_value(e.what());
    }
    later.set_value(co_await bridge.onGuiLater<std::string>(
        [&](QtBridge::Completer<std::string> done) { keep = std::move(done); }));
  };
  spawnDetached(loop.executor(), "a test's coroutine", body());
  auto failure = failed.get_future();
  EXPECT_TRUE(waitUntil([&] { return bool(keep); }));
  // Cannot block: the exception was caught and stored before the coroutine went on to hand out the
  // completer seen above.
  EXPECT_EQ(failure.get(), "no window");
  keep("closed");
  // Only the first answer counts. The coroutine has one result to receive, and "closed" must still
  // be what it gets.
  keep("ignored second answer");
  auto answer = later.get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(answer.get(), "closed");
}

}  // namespace
}  // namespace qv::shell
