// Drops onto an upload region: which dropped URIs become upload sources (regular local files,
// links followed, odd names kept byte for byte; folders, pipes, dangling links and other hosts
// left out), our own drags refused, and each item answered once, the silent one by its timer.

#include "screens/transfers/drop_reader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QMimeData>
#include <fstream>
#include <map>

namespace qv::screens {
namespace {

namespace fs = std::filesystem;

class DropReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = fs::temp_directory_path() / "qv_drop_reader";
    fs::remove_all(base);
    fs::create_directories(base / "folder");
  }
  void TearDown() override { fs::remove_all(base); }
  fs::path write(const std::string& name, const std::string& bytes) {
    std::ofstream(base / name, std::ios::binary) << bytes;
    return base / name;
  }
  // As a file manager writes it in a URI list: the path's bytes percent-encoded.
  static QUrl uriOf(const fs::path& path) {
    const std::string raw = path.string();
    const QByteArray encoded = QByteArray(raw.data(), qsizetype(raw.size())).toPercentEncoding("/");
    return QUrl(QStringLiteral("file://") + QString::fromLatin1(encoded));
  }
  fs::path base;
};

TEST_F(DropReaderTest, OnlyRegularLocalFilesBecomeSourcesInDropOrder) {
  const auto plain = write("a.txt", "abc");
  const auto odd = write("50% off #1 final.txt", "12345");
  const std::string notUtf8 = std::string("caf") + char(0xE9) + ".bin";
  const auto latin = write(notUtf8, "xy");
  fs::create_symlink(plain, base / "link-to-file");
  fs::create_symlink(base / "folder", base / "link-to-folder");
  fs::create_symlink(base / "gone", base / "dangling");
  ASSERT_EQ(::mkfifo((base / "pipe").c_str(), 0600), 0);

  struct Case {
    QUrl uri;
    std::optional<std::string> name;  // none: left out
    std::int64_t size = 0;
  };
  const std::vector<Case> cases = {
      {uriOf(plain), "a.txt", 3},
      {uriOf(base / "folder"), std::nullopt},
      {uriOf(base / "link-to-file"), "link-to-file", 3},
      {uriOf(base / "link-to-folder"), std::nullopt},
      {uriOf(odd), "50% off #1 final.txt", 5},
      {uriOf(latin), notUtf8, 2},
      {QUrl(QStringLiteral("file://otherhost") + uriOf(plain).path()), std::nullopt},
      {QUrl(QStringLiteral("file://localhost") + uriOf(plain).path()), "a.txt", 3},
      {QUrl(QStringLiteral("https://example.invalid/a.txt")), std::nullopt},
      {uriOf(base / "dangling"), std::nullopt},
      {uriOf(base / "pipe"), std::nullopt},  // never blocks: opened without waiting
  };
  std::vector<QUrl> uris;
  std::vector<std::pair<std::string, std::int64_t>> expected;
  for (const auto& c : cases) {
    uris.push_back(c.uri);
    if (c.name) expected.emplace_back(*c.name, c.size);
    const auto one = droppedSources({c.uri});
    ASSERT_EQ(one.size(), c.name ? 1u : 0u) << c.uri.toString().toStdString();
  }
  std::vector<std::pair<std::string, std::int64_t>> got;
  for (const auto& source : droppedSources(uris)) got.emplace_back(source->name(), source->size());
  EXPECT_EQ(got, expected);

  // The bytes are read from the file itself, whatever its name.
  auto source = droppedSources({uriOf(latin)}).at(0);
  EXPECT_EQ(source->localFile(), latin);
  EXPECT_TRUE(source->modifiedMs().has_value());
}

TEST(DropRulesTest, AHostIsNeverTakenForAFolder) {
  EXPECT_FALSE(localPathOfDroppedUri(QUrl(QStringLiteral("file://host/x"))));
  EXPECT_EQ(localPathOfDroppedUri(QUrl(QStringLiteral("file:///host/x"))), fs::path("/host/x"));
  EXPECT_EQ(localPathOfDroppedUri(QUrl(QStringLiteral("file://LocalHost/a%20b"))),
            fs::path("/a b"));
  QMimeData own;
  own.setUrls({QUrl(QStringLiteral("file:///x"))});
  EXPECT_FALSE(isOwnDrag(&own));
  own.setData(QString::fromLatin1(kOwnDragMimeType), "1");
  EXPECT_TRUE(isOwnDrag(&own));
  EXPECT_FALSE(isOwnDrag(nullptr));
}

// Timers that fire only when the test advances them.
class ManualClock : public BrowserClock {
 public:
  Id start(std::chrono::milliseconds delay, std::function<void()> fn) override {
    timers[++next] = {delay, std::move(fn)};
    return next;
  }
  void stop(Id id) override { timers.erase(id); }
  void fire(std::chrono::milliseconds at) {
    for (auto it = timers.begin(); it != timers.end();) {
      if (it->second.first <= at) {
        auto fn = std::move(it->second.second);
        it = timers.erase(it);
        fn();
      } else {
        ++it;
      }
    }
  }
  Id next = 0;
  std::map<Id, std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
};

TEST(DroppedItemsReaderTest, EachItemIsAnsweredOnceAndASilentOneByItsTimer) {
  auto clock = std::make_shared<ManualClock>();
  int calls = 0;
  std::vector<QUrl> delivered;
  auto reader = std::make_shared<DroppedItemsReader>(clock, 3, [&](std::vector<QUrl> uris) {
    ++calls;
    delivered = std::move(uris);
  });
  const QUrl a(QStringLiteral("file:///a")), c(QStringLiteral("file:///c"));
  reader->answer(0, a);
  reader->wait(0);  // answered already: no timer
  reader->wait(1);
  reader->wait(2);
  reader->answer(2, c);
  reader->answer(2, QUrl(QStringLiteral("file:///late")));  // a second answer is ignored
  EXPECT_EQ(clock->timers.size(), 1u);
  clock->fire(std::chrono::milliseconds(9999));
  EXPECT_EQ(calls, 0);
  clock->fire(kDroppedItemTimeout);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(delivered, (std::vector<QUrl>{a, c}));
  reader->answer(1, a);  // after its timer: nothing more
  EXPECT_EQ(calls, 1);

  int empty = 0;
  auto none = std::make_shared<DroppedItemsReader>(
      clock, 0, [&](std::vector<QUrl> uris) { empty += uris.empty() ? 1 : 100; });
  EXPECT_EQ(empty, 1);
}

}  // namespace
}  // namespace qv::screens
