// Runs of the quorvane program itself. The test runs in a network namespace of its own with
// only loopback, on an X display of its own; every run gets its own HOME and XDG
// folders.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kReadyLimit = 30s;
constexpr auto kExitLimit = 10s;
constexpr int kDefaultPort = 41288;
// The home page's header colour.
// The screen is black but for the window: a shown 500 x 600 window covers this much of it.
constexpr int kWindowPixelsWhenShown = 100000;

// A missing or empty file gives an empty string, so callers need no separate check for it.
std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A HOME with its XDG folders, and optionally a preference file that fixes the port.
struct Home {
  // The process id together with the counter gives each Home a folder of its own, within one run
  // and between test processes running side by side.
  explicit Home(std::optional<int> port = std::nullopt) {
    root = fs::temp_directory_path() /
           ("qv_program_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // An earlier process with the same id may have left this folder behind.
    fs::remove_all(root);
    for (const char* sub : {"data", "config", "cache", "run", "tmp"})
      fs::create_directories(root / sub);
    // The XDG rules demand a runtime folder that only its owner can access.
    fs::permissions(root / "run", fs::perms::owner_all);
    // Without a port no preference file is written, so the program finds the state of a first
    // start.
    if (port) {
      fs::create_directories(root / "data" / "Quorvane");
      std::ofstream(root / "data" / "Quorvane" / "preferences.json")
          << R"({"format": 1, "values": {"port": {"int": )" << *port << "}}}";
    }
  }
  // A Home has to outlive the Instance using it. The tests declare it first, so the program is
  // stopped before its folders go.
  ~Home() { fs::remove_all(root); }
  fs::path preferences() const { return root / "data" / "Quorvane" / "preferences.json"; }
  fs::path root;
  static inline int counter = 0;
};

// One run of the program as a child process, with both output streams going to a log file in its
// Home. Destroying the object ends the program.
class Instance {
 public:
  Instance(const Home& home, std::vector<std::string> args, const std::string& name)
      : log_(home.root / (name + ".log")) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("HOME", home.root.c_str(), 1);
      ::setenv("XDG_DATA_HOME", (home.root / "data").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home.root / "config").c_str(), 1);
      ::setenv("XDG_CACHE_HOME", (home.root / "cache").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (home.root / "run").c_str(), 1);
      // Start-up clears its download sessions below the temporary folder.
      ::setenv("TMPDIR", (home.root / "tmp").c_str(), 1);
      ::unsetenv("QT_QPA_PLATFORM");
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
      // Standard output and standard error share this one descriptor, so their lines stay in the
      // order they were written.
      const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      // execv takes non-const pointers but does not change the strings. The argument texts belong
      // to args, which lives until the program image is replaced.
      std::vector<char*> argv{const_cast<char*>(QV_QUORVANE)};
      for (auto& a : args) argv.push_back(a.data());
      // execv finds the end of the list by this null pointer.
      argv.push_back(nullptr);
      ::execv(QV_QUORVANE, argv.data());
      ::_exit(127);
    }
  }
  ~Instance() { stop(); }

  // The exit code once the program ended within `limit`.
  std::optional<int> waitForExit(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // After the child is reaped pid_ is -1, so later calls skip the loop and return the stored
    // code at once.
    while (pid_ > 0) {
      int status = 0;
      // WNOHANG makes waitpid return 0 while the child still runs, which leads on to the deadline
      // check.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // Death by a signal is reported as a shell does it: SIGTERM, number 15, gives 143.
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      // The deadline is checked after waitpid, so even a limit of 0 ms looks at the child once.
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    return code_;
  }
  // This also reaps a child that has just ended, and its code stays available to waitForExit.
  bool running() { return !waitForExit(0ms).has_value(); }
  void stop() {
    // A reaped child has pid_ -1, and kill(-1) would signal every process this one may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // SIGTERM lets the program shut down by itself. If it is still there after 5 s it is killed,
    // and the second wait reaps it.
    if (!waitForExit(5s)) {
      ::kill(pid_, SIGKILL);
      waitForExit(5s);
    }
  }
  std::string log() const { return slurp(log_); }

 private:
  fs::path log_;
  pid_t pid_ = -1;
  std::optional<int> code_;
};

// The status of a GET over HTTPS to this machine (0 when nothing answered) and the body.
std::pair<int, std::string> get(int port, const std::string& path) {
  const fs::path body = fs::temp_directory_path() / ("qv_body_" + std::to_string(::getpid()));
  // The option -k accepts a certificate that no authority signed. The body goes to the file, so
  // the pipe carries only the status code.
  const std::string command = "curl -sk --max-time 3 -o " + body.string() +
                              " -w '%{http_code}' https://127.0.0.1:" + std::to_string(port) + path;
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  std::string text = slurp(body);
  fs::remove(body);
  // Without an HTTP response curl prints 000, which becomes 0.
  return {std::atoi(out.c_str()), text};
}

// Polls until the info page answers with 200, which shows that the server is up. An empty result
// means the time ran out; one attempt can take 3 s, so the wait may overrun the limit a little.
std::string waitForInfo(int port) {
  const auto until = std::chrono::steady_clock::now() + kReadyLimit;
  while (std::chrono::steady_clock::now() < until) {
    auto [status, body] = get(port, "/kavrel/quorvane/info");
    if (status == 200) return body;
    std::this_thread::sleep_for(200ms);
  }
  return {};
}

// Grabbing the screen needs a QGuiApplication. It keeps a reference to argc and uses argv
// throughout its life, hence the static variables.
QGuiApplication& screenApp() {
  static int argc = 1;
  static char name[] = "qv_linux_runner_program_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's own statics may be gone by the time a static application ends.
  static auto* app = new QGuiApplication(argc, argv);
  return *app;
}

// How many pixels of the whole screen the window covers.
int windowPixels() {
  screenApp();
  // Window id 0 stands for the whole screen.
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  int count = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      // The mask removes the alpha byte: opaque black 0xFF000000 becomes 0 and is not counted,
      // while 0xFF000001 is.
      if ((shot.pixel(x, y) & 0xFFFFFF) != 0) ++count;
    }
  }
  return count;
}

// Returns as soon as one sample matches. Waiting for a hidden window can therefore succeed at
// once, before a slow window has had time to appear.
bool waitForWindow(bool shown) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    // A fully visible window covers 500 x 600 = 300000 pixels, so a third of it is enough and
    // black parts of the page do no harm.
    if ((windowPixels() >= kWindowPixelsWhenShown) == shown) return true;
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

TEST(Program, AFirstStartCreatesItsIdentityShowsTheWindowAndServes) {
  Home home;
  // A session folder left by an earlier run goes at start-up.
  const fs::path stale = home.root / "tmp" / "quorvane_download_sessions" / "old";
  // The folder must exist before the program starts, since the clearing is part of start-up.
  fs::create_directories(stale);
  std::ofstream(stale / "a.part") << "partial";
  Instance first(home, {}, "first");
  const std::string info = waitForInfo(kDefaultPort);
  ASSERT_FALSE(info.empty()) << first.log();
  const std::string preferences = slurp(home.preferences());
  EXPECT_NE(preferences.find("\"fingerprint\""), std::string::npos) << preferences;
  EXPECT_NE(preferences.find("\"cert\""), std::string::npos);
  EXPECT_NE(info.find("\"version\":\"L10\""), std::string::npos) << info;
  EXPECT_NE(info.find("\"deviceType\":\"windows\""), std::string::npos) << info;
  EXPECT_NE(info.find("\"port\":41288"), std::string::npos) << info;
  EXPECT_TRUE(waitForWindow(true)) << "the home page is not on screen";
  // The parent is checked, so the whole sessions folder has to be gone, not just the old entry.
  EXPECT_FALSE(fs::exists(stale.parent_path()));
  EXPECT_TRUE(first.running());
}

TEST(Program, AStartupArgumentHidesTheWindowAndASecondStartBringsItForward) {
  Home home(41301);
  Instance first(home, {"/startup"}, "first");
  ASSERT_FALSE(waitForInfo(41301).empty()) << first.log();
  // Gives a window that should not appear time to do so before the first sample.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(waitForWindow(false)) << "the window is shown despite /startup";

  const auto started = std::chrono::steady_clock::now();
  // It shares the Home and so the port of the first instance, which is how it comes to find that
  // one running.
  Instance second(home, {}, "second");
  // On a timeout the result is empty, which does not equal 0, so this fails for a hang as well as
  // for a wrong exit code.
  EXPECT_EQ(second.waitForExit(kExitLimit), 0) << second.log();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  std::printf("second start ended after %lld ms\n", static_cast<long long>(took.count()));
  EXPECT_TRUE(waitForWindow(true)) << "the first instance did not show its window";
  EXPECT_NE(first.log().find("[WindowWatcher] Raised and focused the main window"),
            std::string::npos)
      << first.log();
  EXPECT_TRUE(first.running());
}

TEST(Program, AnInstanceOnAnotherPortDoesNotAnswerSoASecondOneStarts) {
  Home one(41302);
  Home other(41303);
  Instance first(one, {"/startup"}, "first");
  ASSERT_FALSE(waitForInfo(41302).empty()) << first.log();
  Instance second(other, {"/startup"}, "second");
  EXPECT_FALSE(waitForInfo(41303).empty()) << second.log();
  EXPECT_TRUE(second.running());
  EXPECT_TRUE(first.running());
}

TEST(Program, VerboseLogsDebugLinesInTheLogFormatAndOnlyThen) {
  // The time carries milliseconds, or microseconds with three more digits. The leading group ties
  // the match to the start of a log line.
  const std::regex line(
      R"((^|\n)\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}(\d{3})? \[FINE\]    \[Init\] )");
  const std::regex anyDebug(R"(\[(FINE|FINER|FINEST|CONFIG)\] )");
  const std::regex info(R"((^|\n)\d{4}-\d{2}-\d{2} [0-9:.]+ \[INFO\]    \[Server\] )");
  {
    Home home(41304);
    Instance verbose(home, {"/startup", "-v"}, "verbose");
    ASSERT_FALSE(waitForInfo(41304).empty()) << verbose.log();
    // Autostart is applied 2 s after the home page starts, with a debug line.
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(std::regex_search(verbose.log(), line)) << verbose.log();
  }
  {
    Home home(41305);
    // The options differ only in case: -v turns debug lines on, while -V must leave them off.
    Instance quiet(home, {"/startup", "-V"}, "quiet");
    ASSERT_FALSE(waitForInfo(41305).empty()) << quiet.log();
    // Waits past the moment when the verbose run logs its autostart line, so that the missing line
    // means something.
    std::this_thread::sleep_for(3s);
    const std::string log = quiet.log();
    EXPECT_FALSE(std::regex_search(log, anyDebug)) << log;
    // Shows that the log was captured at all; an empty one would pass the check above.
    EXPECT_TRUE(std::regex_search(log, info)) << log;
  }
}

}  // namespace
