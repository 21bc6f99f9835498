// The drop region's acceptance and delivery: refused while disabled, busy or carrying our own
// marker; a drop's usable files reach the target once, and a hovering drag loses the hint when
// the region is disabled.

#include "screens/transfers/upload_drop_region.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>

#include "screens/transfers/drop_reader.hpp"
#include "shell/tests/support/qt_app.hpp"

namespace qv::screens {
namespace {

class RecordingTarget : public QObject, public UploadDropTarget {
 public:
  void dropFiles(std::vector<UploadSourcePtr> sources) override {
    drops.push_back(std::move(sources));
  }
  std::vector<std::vector<UploadSourcePtr>> drops;
};

TEST(UploadDropRegionTest, AcceptsOnlyWhenEnabledIdleAndNotOurOwnDrag) {
  shell::testing::qtApp();
  const auto base = std::filesystem::temp_directory_path() / "qv_drop_region";
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base / "folder");
  std::ofstream(base / "two.txt") << "22";
  std::ofstream(base / "one.txt") << "1";

  RecordingTarget target;
  UploadDropRegion region;
  region.setTarget(&target);
  const QStringList files{QStringLiteral("text/uri-list")};
  const QStringList ours{QStringLiteral("text/uri-list"), QString::fromLatin1(kOwnDragMimeType)};
  EXPECT_FALSE(region.enter(files));  // disabled
  region.setEnabled(true);
  EXPECT_FALSE(region.enter(ours));
  EXPECT_FALSE(region.hovering());
  EXPECT_TRUE(region.enter(files));
  EXPECT_TRUE(region.hovering());
  region.setEnabled(false);
  EXPECT_FALSE(region.hovering());
  region.setEnabled(true);

  auto uri = [&](const char* name) {
    return QUrl::fromLocalFile(QString::fromStdString((base / name).string()));
  };
  region.drop({uri("two.txt"), uri("folder"), uri("one.txt")}, files);
  EXPECT_TRUE(region.busy());
  EXPECT_FALSE(region.acceptable(files));  // a second drop while reading is refused
  ASSERT_TRUE(shell::testing::waitUntil([&] { return !region.busy(); }));
  ASSERT_EQ(target.drops.size(), 1u);
  ASSERT_EQ(target.drops[0].size(), 2u);
  EXPECT_EQ(target.drops[0][0]->name(), "two.txt");
  EXPECT_EQ(target.drops[0][1]->name(), "one.txt");

  // Only folders: nothing is handed on.
  region.drop({uri("folder")}, files);
  ASSERT_TRUE(shell::testing::waitUntil([&] { return !region.busy(); }));
  EXPECT_EQ(target.drops.size(), 1u);
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace qv::screens
