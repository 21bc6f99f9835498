// The progress card in a window on the offscreen platform: it loads without QML errors, shows
// its view's texts and runs its user's action on a tap and from the keyboard.

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "screens/transfers/transfer_progress_view.hpp"
#include "shell/app_context.hpp"
#include "shell/qml_modules.hpp"
#include "shell/tests/support/qml_scene.hpp"
#include "shell/tests/support/qt_app.hpp"

// Not yet among the program's modules: the pages that show the card bring it in.
Q_IMPORT_QML_PLUGIN(Quorvane_Screens_TransfersPlugin)

namespace qv::screens {
namespace {

class TransferCardTest : public ::testing::Test {
 protected:
  TransferCardTest() {
    static const bool styled = (QQuickStyle::setStyle(QStringLiteral("Material")), true);
    (void)styled;
    shell::AppContext::install(&context);
    engine.addImportPath(QStringLiteral("qrc:/"));
  }

  bool started_ = (shell::testing::qtApp(), true);
  shell::ShellState state;
  shell::TranslationProvider texts;
  shell::AppContext context{state, texts, nullptr};
  QQmlApplicationEngine engine;
  std::unique_ptr<QQuickWindow> window;
};

TEST_F(TransferCardTest, ShowsItsViewAndRunsTheTapAction) {
  window.reset(shell::testing::createSceneWindow(engine, R"(
import QtQuick
import QtQuick.Controls
import Quorvane.Screens.Transfers
ApplicationWindow {
    id: win
    width: 480; height: 300; visible: true
    property int taps: 0
    TransferProgressCard {
        objectName: "card"
        width: 400
        deviceType: 3
        title: "Desk"
        watermarkIcon: "x"
        progress: TransferProgressView {
            objectName: "view"
            totalBytes: 2048; doneBytes: 1024; doneBytesForEstimate: 1024
            fileCount: 5; finishedCount: 2; activeCount: 2
        }
        onTapped: win.taps += 1
    }
}
)"));
  ASSERT_TRUE(window);
  auto* card = window->findChild<QQuickItem*>(QStringLiteral("card"));
  ASSERT_TRUE(card);
  auto* view = window->findChild<TransferProgressView*>(QStringLiteral("view"));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->counterText(), "Uploading 4 of 5 files");
  EXPECT_EQ(view->percentText(), "50%");
  card->forceActiveFocus();
  QTest::keyClick(window.get(), Qt::Key_Return);
  shell::testing::clickCentre(window.get(), card);
  EXPECT_EQ(window->property("taps").toInt(), 2);
}

}  // namespace
}  // namespace qv::screens
