// The Recent page in a window on the offscreen platform, left to right and right to left: the
// chip row starts at the reading side and the wheel scrolls it towards its end; the selection
// bar's count sits beside its close button.

#include <gtest/gtest.h>

#include <QWheelEvent>

#include "screens/recent/tests/support/recent_page_window.hpp"
#include "shell/tests/support/qt_wait.hpp"

namespace qv::screens {
namespace {

using testing::localEntry;
using testing::peerEntry;

// The row's inset from the page's side in the narrow layout.
constexpr qreal kInset = 12;

class RecentPageLayoutTest : public testing::RecentPageWindowTest {
 protected:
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
