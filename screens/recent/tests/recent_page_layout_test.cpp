// The Recent page in a window on the offscreen platform, left to right and right to left: the
// chip row starts at the reading side and the wheel scrolls it towards its end; the selection
// bar's count sits beside its close button.

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QWheelEvent>

#include "screens/devices/tests/support/fake_devices_core.hpp"
#include "screens/recent/recent_page_model.hpp"
#include "screens/recent/recent_rules.hpp"
#include "screens/recent/tests/support/recent_fixtures.hpp"
#include "shell/app_context.hpp"
#include "shell/qml_modules.hpp"
#include "shell/tests/support/qml_scene.hpp"
#include "shell/tests/support/qt_app.hpp"
#include "shell/tests/support/qt_wait.hpp"
#include "translations/locale_state.hpp"

namespace qv::screens {
namespace {

using testing::localEntry;
using testing::peerEntry;

constexpr int kWidth = 420;
// The row's inset from the page's side in the narrow layout.
constexpr qreal kInset = 12;

class RecentPageLayoutTest : public ::testing::Test {
 protected:
  RecentPageLayoutTest() {
    static const bool styled = (QQuickStyle::setStyle(QStringLiteral("Material")), true);
    (void)styled;
    shell::AppContext::install(&context);
    currentRecentFilter() = {};
    engine.addImportPath(QStringLiteral("qrc:/"));
    texts.attachEngine(&engine);
  }
  ~RecentPageLayoutTest() override {
    window.reset();
    i18n::applyLocale(i18n::AppLocale::en);
  }

  void show() {
    window.reset(shell::testing::createSceneWindow(engine, R"(
import QtQuick
import QtQuick.Controls
import Quorvane.Screens.Devices
import Quorvane.Screens.Recent
import Quorvane.Shell
ApplicationWindow {
    id: scene
    required property RecentCore recentCore
    required property DevicesCore devicesCore
    width: 420; height: 600; visible: true
    LayoutMirroring.enabled: App.rightToLeft
    LayoutMirroring.childrenInherit: true
    RecentPage {
        anchors.fill: parent; currentTab: 1
        core: scene.recentCore; devicesCore: scene.devicesCore
    }
}
)",
                                                   testing::handedCores(core, devices)));
    ASSERT_TRUE(window);
  }
  // By visual parent: the list's header has no object parent to search through.
  QQuickItem* item(const char* name) const { return find(window->contentItem(), name); }
  static QQuickItem* find(QQuickItem* in, const char* name) {
    if (in->objectName() == QLatin1String(name)) return in;
    for (QQuickItem* child : in->childItems()) {
      if (QQuickItem* found = find(child, name)) return found;
    }
    return nullptr;
  }
  // The item's left and right edges in the window.
  std::pair<qreal, qreal> edges(QQuickItem* of) const {
    const QPointF left = of->mapToScene(QPointF(0, 0));
    return {left.x(), left.x() + of->width()};
  }
  void wheelOverRow(int angle) {
    QQuickItem* row = item("chipRow");
    const QPointF at = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
    QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(window.get(), &event);
  }

  bool started_ = (shell::testing::qtApp(), true);
  shell::ShellState state;
  shell::TranslationProvider texts;
  shell::AppContext context{state, texts, nullptr};
  testing::FakeCore devices;
  testing::FakeRecentCore core;
  QQmlApplicationEngine engine;
  std::unique_ptr<QQuickWindow> window;
};

TEST_F(RecentPageLayoutTest, TheRowStartsAtTheReadingSideAndTheWheelScrollsTowardsItsEnd) {
  // Five device chips do not fit the narrow page; one does.
  const HistoryList several{peerEntry("a", "fpA"), peerEntry("b", "fpB"), peerEntry("c", "fpC"),
                            peerEntry("d", "fpD"), localEntry("l")};
  const HistoryList one{localEntry("l")};
  struct Case {
    const char* name;
    i18n::AppLocale locale;
    const HistoryList* history;
    const char* first;
  };
  const Case cases[] = {
      {"left to right, overflowing", i18n::AppLocale::en, &several, "chipAll"},
      {"right to left, overflowing", i18n::AppLocale::ar, &several, "chipAll"},
      {"left to right, fitting", i18n::AppLocale::en, &one, "chip0"},
      {"right to left, fitting", i18n::AppLocale::ar, &one, "chip0"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    i18n::applyLocale(each.locale);
    const bool rtl = each.locale == i18n::AppLocale::ar;
    core.set(*each.history);
    show();
    QQuickItem* first = item(each.first);
    QQuickItem* last = item("selectButton");
    ASSERT_TRUE(first && last);
    ASSERT_TRUE(
        shell::testing::waitUntil([&] { return first->isVisible() && first->width() > 0; }));

    // The first chip sits at the start side, the select button after the others.
    const auto [left, right] = edges(first);
    if (rtl) {
      EXPECT_DOUBLE_EQ(right, kWidth - kInset);
      EXPECT_LT(edges(last).second, left);
    } else {
      EXPECT_DOUBLE_EQ(left, kInset);
      EXPECT_GT(edges(last).first, right);
    }

    // Rolling the wheel towards the user brings the row's end into view, and no further; a
    // row that fits does not move.
    const bool overflowing = each.history == &several;
    if (overflowing) {
      EXPECT_TRUE(rtl ? edges(last).first < 0 : edges(last).second > kWidth);
    }
    for (int i = 0; i < 20; ++i) wheelOverRow(-120);
    QCoreApplication::processEvents();
    if (overflowing) {
      EXPECT_DOUBLE_EQ(rtl ? edges(last).first : edges(last).second,
                       rtl ? kInset : kWidth - kInset);
    } else {
      EXPECT_DOUBLE_EQ(rtl ? edges(first).second : edges(first).first,
                       rtl ? kWidth - kInset : kInset);
    }
  }
}

TEST_F(RecentPageLayoutTest, TheSelectedCountSitsBesideTheCloseButton) {
  core.set({peerEntry("a", "fpA"), peerEntry("b", "fpB")});
  for (const auto locale : {i18n::AppLocale::en, i18n::AppLocale::ar}) {
    SCOPED_TRACE(static_cast<int>(locale));
    i18n::applyLocale(locale);
    const bool rtl = locale == i18n::AppLocale::ar;
    show();
    auto* model = qobject_cast<RecentPageModel*>(
        item("recentPageContent")->property("pageModel").value<QObject*>());
    ASSERT_TRUE(model);
    model->longPress(QStringLiteral("a"));
    QQuickItem* count = item("selectionCount");
    QQuickItem* close = item("selectionClose");
    ASSERT_TRUE(count && close);
    ASSERT_TRUE(shell::testing::waitUntil([&] { return count->property("text") == "1"; }));
    // The close button at the start side, and the number drawn at its side of its space.
    EXPECT_EQ(edges(close).first < edges(count).first, !rtl);
    EXPECT_EQ(count->property("effectiveHorizontalAlignment").toInt(),
              rtl ? Qt::AlignRight : Qt::AlignLeft);
  }
}

}  // namespace
}  // namespace qv::screens
