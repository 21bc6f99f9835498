/*
 * Checks how a file name is made fit for the local disk and how a free path is found for it. The
 * first test is a table of pure name changes; the others create files in a temporary folder and
 * look at which numbered name is picked, by direct call and through the awaitable form.
 */
#include "client/local_file_names.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "client/tests/support/client_test_support.hpp"

namespace qv {
namespace {

TEST(SafeLocalFileNameTest, RulesTable) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Reserved names match in either case and by the part before the first dot, so "Aux.tar.gz" gets
  // an underscore while "COM10" stays. A slash cuts off what precedes it, but a backslash is only
  // replaced.
  const std::vector<Case> cases{
      {"con.txt", "_con.txt"},
      {"COM10", "COM10"},
      {"a:b?.txt ", "a_b_.txt"},
      {"...", "file"},
      {"", "file"},
      {"dir/sub\\x.pdf", "sub_x.pdf"},
      {"10:30 meeting.txt", "10_30 meeting.txt"},
      {"back\\slash.txt", "back_slash.txt"},
      {"folder/", "file"},
      {"lpt9", "_lpt9"},
      {"Aux.tar.gz", "_Aux.tar.gz"},
      {"tab\there|*.md", "tab_here__.md"},
      {"name. . ", "name"},
      {"com0.txt", "com0.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(safeLocalFileName(c.in), c.out) << c.in;
}

class UniqueLocalPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps the tests of this fixture apart.
    folder = std::filesystem::temp_directory_path() /
             ("qv_unique_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  void touch(const std::string& name) { std::ofstream(folder / name) << "x"; }
  std::filesystem::path folder;
};

TEST_F(UniqueLocalPathTest, SkipsTakenNamesAndPartFiles) {
  touch("report.pdf");
  touch("report-2.pdf.part");
  // "report.pdf" is taken, and number 2 is ruled out by its ".part" file alone.
  EXPECT_EQ(findUniqueLocalPath(folder, "report.pdf"), folder / "report-3.pdf");
  touch("notes");
  EXPECT_EQ(findUniqueLocalPath(folder, "notes"), folder / "notes-2");
  touch(".bashrc");  // a leading dot is no extension
  EXPECT_EQ(findUniqueLocalPath(folder, ".bashrc"), folder / ".bashrc-2");
  // The name is made safe before it is tried.
  EXPECT_EQ(findUniqueLocalPath(folder, "a/b:c.txt"), folder / "b_c.txt");
}

TEST_F(UniqueLocalPathTest, AwaitableFormRunsOffTheLoop) {
  touch("x.bin");
  asio::io_context io;
  auto path = testing::runTask(io, uniqueLocalPath(folder, "x.bin"));
  EXPECT_EQ(path, (folder / "x-2.bin").string());
}

}  // namespace
}  // namespace qv
