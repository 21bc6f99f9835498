/*
 * Checks the Linux channel from the caller's side: each request is sent through a real messenger,
 * and the Qt event loop is turned by hand until the reply comes. The opener, revealer and trash
 * are replaced where a test must not touch the desktop, while the file and interface checks run
 * against the real system. The trash fallback is tested by calling its function directly. The URL
 * test adds a second thread for the calling loop, with the test thread acting as the GUI thread.
 */
#include "runner/linux/linux_channel.hpp"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QWindow>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <thread>

namespace qv::runner {
namespace {

using channel::EncodableList;
using channel::EncodableMap;
using channel::EncodableValue;
using channel::MethodCall;
using channel::MethodResponse;

// Creates the application on the first call and returns the same one afterwards. The thread that
// makes that call becomes Qt's GUI thread, so it must be the one that later pumps events.
QGuiApplication& app() {
  // QGuiApplication keeps references to argc and argv, so both must live as long as the
  // application does.
  static int argc = 1;
  static char name[] = "qv_linux_runner_channel_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's own statics may be gone by the time a static application ends.
  static auto* instance = new QGuiApplication(argc, argv);
  return *instance;
}

// Calls the channel through a messenger the way the core does, and pumps the GUI thread
// until the reply arrives.
MethodResponse call(const LinuxDesktop& desktop, const std::string& method,
                    EncodableValue arguments = {}) {
  app();
  GuiThreadMessenger messenger(&app());
  registerLinuxChannel(messenger, desktop);
  std::optional<MethodResponse> response;
  channel::MethodChannel(messenger, "vantorel/windows")
      .invokeMethod(method, arguments, [&](const MethodResponse& r) { response = r; });
  // The reply is set from within processEvents on this same thread, so `response` needs no lock.
  // The limit of 100 rounds turns a lost reply into a failed test rather than a hang.
  for (int i = 0; i < 100 && !response; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(response) << method << " got no reply";
  // A missing reply has already been recorded as a failure; the default response lets the calling
  // test carry on.
  return response.value_or(MethodResponse{});
}

// Takes any value, not just text, so that tests can also send a path of the wrong type.
EncodableValue pathArgs(EncodableValue path) {
  return EncodableMap{{"path", std::move(path)}};
}

// A folder of its own for one test, removed with everything in it when the test ends, including
// after a failed ASSERT.
struct TempFolder {
  TempFolder() {
    // The process id keeps test programs running side by side apart, and the counter does the same
    // for folders within one process: with id 4242 the names end in 4242_0, 4242_1 and so on.
    path = std::filesystem::temp_directory_path() /
           ("qv_channel_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(path);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::string touch(const std::string& name) {
    std::ofstream(path / name) << "x";
    return (path / name).string();
  }
  std::filesystem::path path;
  static inline int counter = 0;
};

TEST(LinuxChannel, PathMethodsRefuseMissingOrEmptyPathsWithTheWindowsErrors) {
  LinuxDesktop desktop;
  // Both replacements answer true, so a bad path that slipped past the argument check would show
  // up as a success instead of the expected error.
  desktop.openPath = [](const std::string&) { return true; };
  desktop.revealPath = [](const std::string&) { return true; };
  for (const std::string method :
       {"isFileHidden", "openFile", "revealFile", "getHiddenFileNames"}) {
    for (const EncodableValue& args :
         {EncodableValue(), pathArgs(""), pathArgs(EncodableValue(std::int32_t{5})),
          EncodableValue(EncodableMap{{"other", "x"}})}) {
      const auto response = call(desktop, method, args);
      EXPECT_EQ(response.kind, MethodResponse::Kind::error) << method;
      EXPECT_EQ(response.errorCode, "badArguments") << method;
      EXPECT_EQ(response.errorMessage, method + " requires a non-empty path");
    }
  }
}

TEST(LinuxChannel, TrashDistinguishesAMissingPathFromOneThatCannotGo) {
  TempFolder folder;
  const std::string file = folder.touch("doomed.txt");
  std::vector<std::string> trashed;
  LinuxDesktop desktop;
  // Records each path it is asked for and accepts only the file made above, so the test can tell a
  // refusal by the trash from one made before it.
  desktop.moveToTrash = [&](const std::string& path) {
    trashed.push_back(path);
    return path == file;
  };
  EXPECT_EQ(call(desktop, "moveToTrash", pathArgs(file)).value, EncodableValue(true));
  const struct {
    EncodableValue args;
    const char* code;
  } refusals[] = {{EncodableValue(), "bad-arguments"},
                  {pathArgs(EncodableValue(std::int32_t{1})), "bad-arguments"},
                  {pathArgs(""), "trash-unavailable"},
                  {pathArgs(folder.path.string() + "/absent"), "trash-unavailable"}};
  for (const auto& refusal : refusals) {
    const auto response = call(desktop, "moveToTrash", refusal.args);
    EXPECT_EQ(response.kind, MethodResponse::Kind::error);
    EXPECT_EQ(response.errorCode, refusal.code);
    EXPECT_EQ(response.errorMessage.value_or(""), "");
  }
  // The two calls are the file itself and "/absent". The missing, numeric and empty paths were all
  // refused earlier.
  EXPECT_EQ(trashed.size(), 2u) << "an empty path never reaches the trash";
}

TEST(LinuxChannel, ATrashThatCannotBeMadeRefusesAndLeavesTheFileInPlace) {
  TempFolder folder;
  const std::string file = folder.touch("doomed.txt");
  // Where the user's trash would be lies a file; Qt then falls back to the working folder.
  const auto data = folder.path / "data";
  std::filesystem::create_directories(data);
  // A plain file under the name "Trash" prevents a folder of that name from being made there.
  std::ofstream(data / "Trash") << "not a folder";
  const auto work = folder.path / "work";
  std::filesystem::create_directories(work);
  // The environment and the working folder belong to the whole process, so both are remembered and
  // put back before the results are checked. The working folder must also be left before
  // TempFolder deletes it.
  const QByteArray oldData = qgetenv("XDG_DATA_HOME");
  const auto oldWork = std::filesystem::current_path();
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.string()));
  // An empty working folder inside the temporary one catches whatever the fallback creates, so
  // leftovers can be looked for at known places.
  std::filesystem::current_path(work);
  const bool moved = moveToFreedesktopTrash(file);
  std::filesystem::current_path(oldWork);
  qputenv("XDG_DATA_HOME", oldData);
  EXPECT_FALSE(moved);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(work / "files" / "doomed.txt"));
  // Putting the file back is not enough: the record written for it must be gone as well.
  EXPECT_FALSE(std::filesystem::exists(work / "info" / "doomed.txt.trashinfo"));
}

TEST(LinuxChannel, DotNamesAreHidden) {
  TempFolder folder;
  folder.touch(".secret");
  folder.touch("visible.txt");
  std::filesystem::create_directory(folder.path / ".cache");
  LinuxDesktop desktop;
  auto names = call(desktop, "getHiddenFileNames", pathArgs(folder.path.string()));
  ASSERT_TRUE(names.value.is<EncodableList>());
  std::vector<std::string> got;
  for (const auto& name : *names.value.as<EncodableList>()) got.push_back(*name.as<std::string>());
  // A directory is read in no particular order, so the names are sorted before they are compared.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{".cache", ".secret"}));

  // The second case ends in a slash and must still be judged by ".cache". The last has a dot-name
  // but does not exist, so it is not hidden.
  const struct {
    std::string path;
    bool hidden;
  } cases[] = {{(folder.path / ".secret").string(), true},
               {(folder.path / ".cache").string() + "/", true},
               {(folder.path / "visible.txt").string(), false},
               {(folder.path / ".missing").string(), false}};
  for (const auto& c : cases) {
    EXPECT_EQ(call(desktop, "isFileHidden", pathArgs(c.path)).value, EncodableValue(c.hidden))
        << c.path;
  }
  // A folder that cannot be read answers with an empty list, not with an error or a null value.
  const auto unreadable = call(desktop, "getHiddenFileNames", pathArgs("/no/such/folder"));
  EXPECT_EQ(unreadable.value, EncodableValue(EncodableList{}));
}

TEST(LinuxChannel, InterfaceAddressesCarryTheSixKeys) {
  LinuxDesktop desktop;
  const auto response = call(desktop, "getNetworkInterfaceAddresses");
  ASSERT_TRUE(response.value.is<EncodableList>());
  bool sawLoopback = false;
  for (const auto& entry : *response.value.as<EncodableList>()) {
    const auto* map = entry.as<EncodableMap>();
    ASSERT_TRUE(map);
    ASSERT_EQ(map->size(), 6u);
    EXPECT_TRUE(map->find("address")->is<std::string>());
    EXPECT_TRUE(map->find("interfaceName")->is<std::string>());
    EXPECT_TRUE(map->find("isUp")->is<bool>());
    EXPECT_TRUE(map->find("isPreferred")->is<bool>());
    std::int64_t index = 0, prefix = 0;
    EXPECT_TRUE(map->find("interfaceIndex")->asInteger(index));
    EXPECT_TRUE(map->find("prefixLength")->asInteger(prefix));
    if (*map->find("address")->as<std::string>() == "127.0.0.1") {
      sawLoopback = true;
      EXPECT_EQ(prefix, 8);
      EXPECT_GT(index, 0);
    }
  }
  EXPECT_TRUE(sawLoopback);
}

TEST(LinuxChannel, WindowMethodsAndUnknownMethods) {
  // No mainWindow function is set at all, which the handler treats like a window that does not
  // exist.
  LinuxDesktop noWindow;
  EXPECT_EQ(call(noWindow, "centerWindow").value, EncodableValue(false));
  EXPECT_EQ(call(noWindow, "isAppWindowOnTop").value, EncodableValue(false));
  EXPECT_EQ(call(noWindow, "somethingElse").kind, MethodResponse::Kind::notImplemented);

  QWindow window;
  window.resize(200, 100);
  LinuxDesktop withWindow;
  withWindow.mainWindow = [&]() -> QWindow* { return &window; };
  // The window is never shown, so it cannot be on top. Centring only sets its position and
  // succeeds all the same.
  EXPECT_EQ(call(withWindow, "isAppWindowOnTop").value, EncodableValue(false)) << "hidden";
  EXPECT_EQ(call(withWindow, "centerWindow").value, EncodableValue(true));
}

// The longest wait for each URL's answer; past it the case fails instead of blocking the run.
constexpr auto kAnswerLimit = std::chrono::seconds(5);

// Stands in for the desktop's handler of one URL scheme.
class UrlCatcher : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  // QDesktopServices finds this slot by its name "open", so renaming it means changing the
  // setUrlHandler call too. It runs while the test thread pumps events, which is why `urls` has no
  // lock.
  void open(const QUrl& url) { urls.push_back(url.toString().toStdString()); }

 public:
  std::vector<std::string> urls;
};

TEST(DesktopUrlOpener, OpenUrlFromTheAppLoopReachesTheDesktopsHandler) {
  app();
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("qvtest", &catcher, "open");
  qv::setUrlOpener(desktopUrlOpener(&app()));
  boost::asio::io_context loop;
  // Without this guard run() would return at once, as the loop has nothing to do before the first
  // case or between cases.
  auto work = boost::asio::make_work_guard(loop);
  std::thread loopThread([&] { loop.run(); });

  struct Case {
    const char* url;
    bool opened;
  };
  const Case cases[] = {
      {"qvtest://help/page?x=1", true},
      {"relative/page", false},  // no scheme: nothing to hand it to
      {"qvtest://[broken", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto answer = boost::asio::co_spawn(loop, qv::openUrl(c.url), boost::asio::use_future);
    const auto limit = std::chrono::steady_clock::now() + kAnswerLimit;
    // The URL is opened by an event queued to this thread. Waiting on the future without pumping
    // would block that event, and the answer could never come.
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < limit) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const bool answered =
        answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    EXPECT_TRUE(answered);
    // get() blocks until a result exists, so it is called only once the future is known to be
    // ready.
    if (answered) {
      EXPECT_EQ(answer.get(), c.opened);
    }
  }
  // Only the first case may reach the handler; the relative and the malformed URL are refused
  // before the desktop is asked.
  EXPECT_EQ(catcher.urls, std::vector<std::string>{"qvtest://help/page?x=1"});

  // The order matters: releasing the guard lets run() return, and joining makes sure that no
  // coroutine still uses the opener when it is cleared. The scheme handler goes last, but before
  // `catcher` is destroyed, since Qt holds a pointer to it.
  work.reset();
  loopThread.join();
  qv::setUrlOpener(nullptr);
  QDesktopServices::unsetUrlHandler("qvtest");
}

}  // namespace
}  // namespace qv::runner

#include "linux_channel_test.moc"
