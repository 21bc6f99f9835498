// Two quorvane programs, each in a network namespace of its own on one bridge, find each
// other: the second one's UDP announcement reaches the first, whose hello lists each in the
// other's nearby devices; and a program ended by a signal says so, so the other drops it at
// once. Qt's offscreen platform stands in for a display.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/netns_testing/namespace_process.hpp"
#include "platform/netns_testing/netns_lan.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::testing::NamespaceProcess;
using qv::testing::NetnsLan;

constexpr auto kStartLimit = 30s;
constexpr auto kDiscoveryLimit = 20s;
constexpr auto kExitLimit = 10s;
// Far below the heartbeat (15 s) after which a silent peer would be dropped anyway.
constexpr auto kExitNoticeLimit = 3s;

// A HOME with its XDG folders for one program.
struct Home {
  explicit Home(const std::string& name)
      : root(fs::temp_directory_path() / ("qv_two_hosts_" + std::to_string(::getpid()) + name)) {
    fs::remove_all(root);
    for (const char* sub : {"data", "config", "cache", "run", "tmp"})
      fs::create_directories(root / sub);
    fs::permissions(root / "run", fs::perms::owner_all);
  }
  ~Home() { fs::remove_all(root); }
  fs::path root;
};

std::unique_ptr<NamespaceProcess> startProgram(const std::string& ns, const Home& home) {
  const fs::path& r = home.root;
  std::vector<std::string> args{"-u",
                                "DBUS_SESSION_BUS_ADDRESS",
                                "-u",
                                "DISPLAY",
                                "HOME=" + r.string(),
                                "XDG_DATA_HOME=" + (r / "data").string(),
                                "XDG_CONFIG_HOME=" + (r / "config").string(),
                                "XDG_CACHE_HOME=" + (r / "cache").string(),
                                "XDG_RUNTIME_DIR=" + (r / "run").string(),
                                "TMPDIR=" + (r / "tmp").string(),
                                "QT_QPA_PLATFORM=offscreen",
                                QV_QUORVANE,
                                "/startup"};
  return std::make_unique<NamespaceProcess>(ns, "env", args, (r / "stderr.log").string());
}

auto containing(std::string text) {
  return [text = std::move(text)](const std::string& line) {
    return line.find(text) != std::string::npos;
  };
}

// "[TCP] Discovered <alias>, <ip>", whatever this machine's name (the alias) is.
auto discovered(std::string ip) {
  return [suffix = ", " + ip](const std::string& line) {
    return line.find("[TCP] Discovered ") != std::string::npos && line.size() >= suffix.size() &&
           line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
}

std::string joined(const NamespaceProcess& program) {
  std::string all;
  for (const auto& line : program.lines()) all += line + "\n";
  return all;
}

TEST(TwoHosts, EachProgramFindsTheOtherAndTellsItWhenItEnds) {
  if (!qv::testing::namespacesAvailable()) GTEST_SKIP() << "network namespaces need root";
  NetnsLan lan("qvsh", "10.78.0", 2);
  ASSERT_TRUE(lan.ok());
  Home firstHome("a");
  Home secondHome("b");

  auto first = startProgram(lan.host(0), firstHome);
  ASSERT_TRUE(first->started());
  // The network watch starts the listener before the server is up.
  ASSERT_TRUE(first->waitForLine(containing("[UDP] Starting multicast listener on 41288 via eth0"),
                                 kStartLimit))
      << joined(*first);
  ASSERT_TRUE(first->waitForLine(containing("Server started"), kStartLimit)) << joined(*first);

  auto second = startProgram(lan.host(1), secondHome);
  ASSERT_TRUE(second->started());
  ASSERT_TRUE(second->waitForLine(containing("Server started"), kStartLimit)) << joined(*second);

  EXPECT_TRUE(
      first->waitForLine(containing("[UDP] Announcement from " + lan.address(1)), kDiscoveryLimit))
      << joined(*first);
  EXPECT_TRUE(first->waitForLine(discovered(lan.address(1)), kDiscoveryLimit)) << joined(*first);
  EXPECT_TRUE(second->waitForLine(discovered(lan.address(0)), kDiscoveryLimit)) << joined(*second);

  // SIGTERM runs the program's exit sequence: the exit announcement, then a clean end.
  const std::size_t before = first->lineCount();
  second->signal(SIGTERM);
  EXPECT_TRUE(first->waitForLine(containing("[UDP] Exit announcement from " + lan.address(1)),
                                 kExitNoticeLimit, before))
      << joined(*first);
  EXPECT_EQ(second->waitForExit(kExitLimit), 0) << joined(*second);
  EXPECT_TRUE(second->waitForLine(containing("[UDP] Exit announcement to "), kExitNoticeLimit))
      << joined(*second);

  first->signal(SIGTERM);
  EXPECT_EQ(first->waitForExit(kExitLimit), 0) << joined(*first);
}

}  // namespace
