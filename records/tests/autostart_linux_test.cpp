/*
 * Checks the Linux autostart entry by letting the code write a real desktop file and reading it
 * back. The fixture points XDG_CONFIG_HOME at a temporary folder, so the user's own autostart
 * folder is not touched, and restores the variable afterwards. The cases cover the file's life
 * cycle, the escaping of the program path, and the result and log record of a failed write.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/logger/logger.hpp"
#include "records/autostart.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

class AutostartLinuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder; the
    // removal below clears what an earlier run with the same id left.
    root_ = fs::temp_directory_path() / ("qv-autostart-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string because setenv may invalidate the pointer from getenv. An unset
    // variable leaves previous_ empty, so TearDown unsets it again instead of setting it to an
    // empty text.
    if (previous) previous_ = previous;
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    if (previous_) {
      ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    fs::remove_all(root_);
  }
  fs::path entry() const { return root_ / "autostart" / "Quorvane.desktop"; }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path root_;
  std::optional<std::string> previous_;
};

TEST_F(AutostartLinuxTest, CreatesRewritesAndDeletesTheEntry) {
  ASSERT_TRUE(applyAutostartEntry(true, "Quorvane", "/opt/quorvane/quorvane"));
  EXPECT_EQ(read(entry()),
            "[Desktop Entry]\nType=Application\nName=Quorvane\n"
            "Exec=\"/opt/quorvane/quorvane\" /startup\nTerminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");

  // The same entry is left alone; one that names another program (it moved) is rewritten.
  const std::string wanted = read(entry());
  const auto before = fs::last_write_time(entry());
  EXPECT_TRUE(applyAutostartEntry(true, "Quorvane", "/opt/quorvane/quorvane"));
  // An unchanged write time shows that the file was not written again, which comparing the content
  // could not tell.
  EXPECT_EQ(fs::last_write_time(entry()), before);
  std::ofstream(entry(), std::ios::trunc) << "[Desktop Entry]\nExec=/old/path /startup\n";
  EXPECT_TRUE(applyAutostartEntry(true, "Quorvane", "/opt/quorvane/quorvane"));
  EXPECT_EQ(read(entry()), wanted);

  EXPECT_TRUE(applyAutostartEntry(false, "Quorvane", "/opt/quorvane/quorvane"));
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_TRUE(applyAutostartEntry(false, "Quorvane", "/opt/quorvane/quorvane"));  // nothing to do
  EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(AutostartLinuxTest, QuotesThePathSoTheLauncherRunsExactlyIt) {
  // Two layers of escaping apply. Quoting puts a backslash before $, `, " and \, and the desktop
  // file's string rules then double each backslash. So $ ends up with two backslashes before it,
  // and one backslash becomes four. A percent sign is doubled because a single one starts a field
  // code.
  ASSERT_TRUE(applyAutostartEntry(true, "Quorvane", "/home/a b/$HOME/`x`/\"q\"/100%/back\\slash"));
  EXPECT_NE(read(entry()).find("Exec=\"/home/a b/\\\\$HOME/\\\\`x\\\\`/\\\\\"q\\\\\"/100%%/"
                               "back\\\\\\\\slash\" /startup\n"),
            std::string::npos)
      << read(entry());
}

TEST_F(AutostartLinuxTest, UsesTheProgramItselfAndReportsFailureAsFalse) {
  ASSERT_TRUE(applyAutostart(true));
  std::string content = read(entry());
  EXPECT_NE(content.find("Exec=\"" + fs::read_symlink("/proc/self/exe").string() + "\" /startup"),
            std::string::npos);
  ASSERT_TRUE(applyAutostart(false));

  // The autostart folder cannot be created where a file stands.
  fs::remove_all(root_ / "autostart");
  std::ofstream(root_ / "autostart") << "not a folder";
  std::vector<log::Record> records;
  int sink = log::addSink([&](const log::Record& r) { records.push_back(r); });
  // A non-fatal check, so that removeSink still runs when it fails; the sink refers to the local
  // records vector.
  EXPECT_FALSE(applyAutostart(true));
  log::removeSink(sink);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].loggerName, "AutoStartHelper");
  EXPECT_EQ(records[0].level, log::Level::warning);
  EXPECT_EQ(records[0].message, "Failed to save auto start in registry");
}

}  // namespace
}  // namespace qv
