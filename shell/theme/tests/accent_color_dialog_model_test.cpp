/*
 * Drives the accent dialog's model through a Theme and checks what it shows, what it asks to have
 * stored and what the theme ends up with. The model tests use ScriptedSettings, which holds each
 * write open until the test ends it, so the state during a write can be examined. The last test
 * puts the settings notifier and its writer on a running loop with a slow store instead. A choice
 * reaches the theme only when its write ends, hence finishAll or finishOne before the stored
 * colour is checked.
 */
#include "shell/theme/accent_color_dialog_model.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <deque>
#include <mutex>

#include "platform/async/app_loop.hpp"
#include "records/tests/persistence_fakes.hpp"
#include "shell/theme/accent_writer.hpp"
#include "shell/theme/material_swatches.hpp"
#include "shell/theme/tests/qt_app.hpp"

namespace qv::theme {
namespace {

using ::testing::ElementsAre;
using testing::processPending;
using testing::waitUntil;
using testing::qtApp;

constexpr std::uint32_t kRed = 0xFFF44336;

// Writes that end only when the test says so, each then published as the settings do.
class ScriptedSettings {
 public:
  // The writer keeps a plain `this`, so the theme must not start a write once this object is gone.
  explicit ScriptedSettings(Theme& theme) : theme_(theme) {
    theme.setAccentWriter([this](std::optional<Color> color, std::function<void()> done) {
      requests.push_back(color);
      pending_.push_back({color, std::move(done)});
    });
  }
  // Ends the oldest write: stored (published to the theme) or failed.
  void finishOne(bool ok = true) {
    // The entry leaves the queue before done runs, because done can start the next write, which
    // appends to pending_.
    auto [color, done] = std::move(pending_.front());
    pending_.pop_front();
    // Publishing comes before done, so the theme already holds the new colour when the write
    // counts as over; a failed write publishes nothing.
    if (ok) theme_.setSettings(theme_.themeMode(), color);
    done();
  }
  // Also ends the writes that a done callback starts meanwhile.
  void finishAll() {
    while (!pending_.empty()) finishOne();
  }
  std::size_t running() const { return pending_.size(); }

  std::vector<std::optional<Color>> requests;

 private:
  Theme& theme_;
  std::deque<std::pair<std::optional<Color>, std::function<void()>>> pending_;
};

class AccentColorDialogModelTest : public ::testing::Test {
 protected:
  void SetUp() override { qtApp(); }
  // Declared before settings_, whose constructor installs the writer in it.
  Theme theme_{nullptr};
  ScriptedSettings settings_{theme_};
};

TEST_F(AccentColorDialogModelTest, CancelPutsBackTheOpeningColour) {
  // Opened with no stored colour: touching red, then cancelling removes it again.
  AccentColorDialogModel model(&theme_);
  EXPECT_TRUE(model.dynamicColor());
  EXPECT_EQ(model.color(), QColor(0xFF4E62C4));
  model.chooseSwatch(0);
  settings_.finishAll();
  EXPECT_EQ(theme_.accentColor(), Color{kRed});
  model.cancel();
  settings_.finishAll();
  EXPECT_EQ(theme_.accentColor(), std::nullopt);
  EXPECT_EQ(model.color(), QColor(0xFF4E62C4));

  // Opened with a stored colour: cancel stores it again after other touches.
  theme_.setSettings(ThemeMode::light, Color{0xFF123456});
  // start takes the colour now stored as the one cancel returns to.
  model.start();
  model.chooseHex("00FF00");
  model.toggleDynamic();
  settings_.finishAll();
  model.cancel();
  settings_.finishAll();
  EXPECT_EQ(theme_.accentColor(), Color{0xFF123456});
}

TEST_F(AccentColorDialogModelTest, QuickSeriesEndsStoredAsTheLastOne) {
  AccentColorDialogModel model(&theme_);
  model.setMode(AccentColorDialogModel::Mode::Wheel);
  // Of these 21 touches the first starts a write at once and the other 20 wait. The last has hue
  // 1.0, a full turn, so it is red again.
  for (int step = 0; step <= 20; ++step) model.chooseWheel(step / 20.0, 1.0, 1.0);
  // While the first write runs, the dialog shows the last touch, not the stored colour.
  EXPECT_EQ(settings_.running(), 1u);
  QColor last = QColor::fromHsvF(1.0f, 1.0f, 1.0f).toRgb();
  EXPECT_EQ(model.color(), last);
  settings_.finishOne();
  // Waiting touches collapse into the newest: one more write, in order.
  EXPECT_EQ(settings_.running(), 1u);
  EXPECT_EQ(model.color(), last);
  settings_.finishAll();
  // Only the first and the last touch were written.
  ASSERT_EQ(settings_.requests.size(), 2u);
  EXPECT_EQ(settings_.requests.back(), Color{last.rgba()});
  EXPECT_EQ(theme_.accentColor(), Color{last.rgba()});
  EXPECT_FALSE(theme_.accentWritePending());
}

TEST_F(AccentColorDialogModelTest, FailedWriteShowsTheStoredColourAgain) {
  theme_.setSettings(ThemeMode::light, Color{0xFF123456});
  AccentColorDialogModel model(&theme_);
  model.chooseSwatch(0);
  EXPECT_EQ(model.color(), QColor(kRed));
  // With the write failed and none waiting, the model falls back to what the theme holds.
  settings_.finishOne(false);
  EXPECT_EQ(theme_.accentColor(), Color{0xFF123456});
  EXPECT_EQ(model.color(), QColor(0xFF123456));
  EXPECT_EQ(model.hexText(), QStringLiteral("123456"));
}

TEST_F(AccentColorDialogModelTest, DynamicToggle) {
  theme_.setSettings(ThemeMode::light, Color{0xFF123456});
  // With no accent stored, this is what the model shows in place of the built-in default.
  theme_.setPalettePrimary(Color{0xFF009688});
  AccentColorDialogModel model(&theme_);
  EXPECT_FALSE(model.dynamicColor());
  model.toggleDynamic();
  settings_.finishAll();
  EXPECT_TRUE(model.dynamicColor());
  EXPECT_EQ(theme_.accentColor(), std::nullopt);
  EXPECT_EQ(model.color(), QColor(0xFF009688));  // the platform's colour shows
  model.toggleDynamic();
  settings_.finishAll();
  // Twice from a stored colour leaves the default stored, not the earlier colour.
  EXPECT_EQ(theme_.accentColor(), Color{kDefaultAccentColor});
  EXPECT_FALSE(model.dynamicColor());
}

TEST_F(AccentColorDialogModelTest, HexFieldCopyAndPaste) {
  AccentColorDialogModel model(&theme_);
  // Six hex digits in either case pass, with an optional # or spaces around them; an 0x prefix or
  // another length does not.
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {
      {"00ff00", true}, {"#3366CC", true},  {" abcdef ", true},
      {"12345", false}, {"1234567", false}, {"GG0000", false},
      {"#", false},     {"", false},        {"0xFF3366CC", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::size_t before = settings_.requests.size();
    EXPECT_EQ(model.chooseHex(QString::fromLatin1(c.text)), c.accepted);
    // A refused code asks for no write. The writes are finished in each round, since a choice made
    // during a running write would not show up as a request at once.
    EXPECT_EQ(settings_.requests.size(), before + (c.accepted ? 1 : 0));
    settings_.finishAll();
  }
  // The last accepted code, untouched by the refused ones after it.
  EXPECT_EQ(theme_.accentColor(), Color{0xFFABCDEF});

  model.copyHex();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ABCDEF"));
  QGuiApplication::clipboard()->setText(QStringLiteral("#336699"));
  EXPECT_TRUE(model.pasteHex());
  settings_.finishAll();
  EXPECT_EQ(theme_.accentColor(), Color{0xFF336699});
  QGuiApplication::clipboard()->setText(QStringLiteral("not a colour"));
  EXPECT_FALSE(model.pasteHex());
  EXPECT_EQ(theme_.accentColor(), Color{0xFF336699});
}

TEST_F(AccentColorDialogModelTest, SwatchesOfferTheirShades) {
  AccentColorDialogModel model(&theme_);
  EXPECT_EQ(model.swatches().size(), 21);
  model.chooseSwatch(0);
  settings_.finishAll();
  EXPECT_EQ(model.selectedSwatch(), 0);
  EXPECT_EQ(model.shades().size(), 10);
  EXPECT_EQ(model.selectedShade(), 5);
  model.chooseShade(9);
  settings_.finishAll();
  EXPECT_EQ(model.color(), QColor(0xFFB71C1C));
  EXPECT_EQ(model.selectedSwatch(), 0);
  EXPECT_EQ(model.selectedShade(), 9);
  // Black and white have no shades; a colour of no swatch selects none.
  model.chooseSwatch(19);
  settings_.finishAll();
  EXPECT_EQ(model.color(), QColor(0xFF000000));
  EXPECT_TRUE(model.shades().isEmpty());
  model.chooseHex("123456");
  settings_.finishAll();
  EXPECT_EQ(model.selectedSwatch(), -1);
  // The wheel keeps its hue through a colour that has none.
  model.chooseWheel(0.5, 0.0, 0.0);
  settings_.finishAll();
  // Saturation and value 0 make black, from which no hue can be read back, so the model has to
  // remember 0.5 itself.
  EXPECT_DOUBLE_EQ(model.wheelHue(), 0.5);
}

// Slow enough that touches pile up behind a running write.
class SlowStore final : public PreferenceStore {
 public:
  const PreferenceValue* find(std::string_view key) const override {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
  }
  boost::asio::awaitable<void> write(std::string key,
                                     std::optional<PreferenceValue> value) override {
    // The wait ends before the mutex is taken, so the lock is not held across a suspension.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                    std::chrono::milliseconds(5));
    co_await timer.async_wait(boost::asio::use_awaitable);
    std::lock_guard lock(mutex_);
    // A removal is noted as -1.
    journal.push_back(value ? std::get<std::int64_t>(*value) : -1);
    if (value) {
      values_.insert_or_assign(key, *value);
    } else {
      values_.erase(key);
    }
  }
  std::vector<std::int64_t> writes() const {
    std::lock_guard lock(mutex_);
    return journal;
  }

 private:
  // Guards values_ and journal, as a write may run while the test's thread reads them.
  mutable std::mutex mutex_;
  PreferenceMap values_;
  std::vector<std::int64_t> journal;
};

TEST(AccentWriterTest, SettingsNotifierStoresTheLastTouchThroughTheAppLoop) {
  qtApp();
  AppLoop loop(1);
  loop.start();
  auto store = std::make_shared<SlowStore>();
  auto persistence = std::make_shared<PersistenceService>(store, nullptr);
  auto notifier = std::make_shared<SettingsNotifier>(persistence);
  {
    Theme theme(nullptr);
    // The settings come back to the GUI as the program's mirror brings them.
    auto subscription = std::make_shared<Subscription>();
    // Turns null when the theme is destroyed, so an update still queued after that is dropped.
    QPointer<Theme> guarded(&theme);
    asio::post(loop.executor(), [&, subscription] {
      *subscription = notifier->watch([guarded](const SettingsState& state) {
        // Queued on qApp, so that the theme is changed in the application's thread and not on the
        // loop.
        QMetaObject::invokeMethod(
            qApp,
            [guarded, color = state.primaryColor] {
              if (guarded) guarded->setSettings(guarded->themeMode(), color);
            },
            Qt::QueuedConnection);
      });
    });
    theme.setAccentWriter(settingsAccentWriter(loop.executor(), *notifier, &theme));
    AccentColorDialogModel model(&theme);
    // The codes rise from 000001 to 00001E (30), so a sorted journal shows that the writes kept
    // the order of the touches.
    for (int step = 1; step <= 30; ++step)
      model.chooseHex(QStringLiteral("0000%1").arg(step, 2, 16, QLatin1Char('0')));
    // The end of the write and the published colour arrive separately, so each is waited for.
    ASSERT_TRUE(waitUntil([&] { return !theme.accentWritePending(); }));
    ASSERT_TRUE(waitUntil([&] { return theme.accentColor() == Color{0xFF00001E}; }));
    auto writes = store->writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_LT(writes.size(), 30u);  // touches behind a running write were folded
    EXPECT_EQ(writes.back(), 0xFF00001E);
    EXPECT_TRUE(std::is_sorted(writes.begin(), writes.end()));
    // Released on the loop, where it was made, and posted before the loop is told to stop.
    asio::post(loop.executor(), [subscription] { subscription->reset(); });
  }
  loop.stop();
  loop.join();
  // Runs the updates still queued for the theme, which is gone by now; the null `guarded` makes
  // them do nothing.
  processPending();
}

}  // namespace
}  // namespace qv::theme
