// The progress card in a window on the offscreen platform: it loads without QML errors, shows
// its view's texts and runs its user's action on a tap and from the keyboard.

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "platform/async/app_loop.hpp"
#include "records/testing/fake_ui_port.hpp"
#include "screens/transfers/transfer_progress_view.hpp"
#include "screens/transfers/upload_panel_model.hpp"
#include "shell/app_context.hpp"
#include "shell/qml_modules.hpp"
#include "shell/qt_bridge.hpp"
#include "shell/tests/support/qml_scene.hpp"
#include "shell/tests/support/qt_app.hpp"

namespace qv::screens {
namespace {

// With QV_SHOT_DIR set (a run on a real display), keeps a picture of the window.
void saveShot(QQuickWindow* window, const char* name) {
  const QString folder = qEnvironmentVariable("QV_SHOT_DIR");
  if (folder.isEmpty() || !window) return;
  QTest::qWait(200);
  window->grabWindow().save(folder + QLatin1Char('/') + QLatin1String(name) + ".png");
}

class TransferCardTest : public ::testing::Test {
 protected:
  TransferCardTest() {
    loop.start();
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
  AppLoop loop{1};
  shell::QtBridge bridge{loop.executor()};

 public:
  ~TransferCardTest() override {
    window.reset();
    loop.stop();
    loop.join();
  }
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
  // All four rows lie inside the card.
  auto* content = card->property("contentItem").value<QQuickItem*>();
  ASSERT_TRUE(content);
  EXPECT_GE(content->height(), content->implicitHeight());
  card->forceActiveFocus();
  QTest::keyClick(window.get(), Qt::Key_Return);
  shell::testing::clickCentre(window.get(), card);
  EXPECT_EQ(window->property("taps").toInt(), 2);
  saveShot(window.get(), "transfer_progress_card");
}

// The panel page over a model with nothing to send yet: it loads, shows its destination and
// offers the cancel text while the first preparation runs.
TEST_F(TransferCardTest, TheUploadsPanelPageLoads) {
  auto queue = std::make_shared<UploadQueue>(loop.executor(), nullptr, FileRootDto{"r1", "Docs", 1},
                                             "in", true, std::vector<UploadSourcePtr>{},
                                             std::make_shared<FakeUiPort>(), nullptr);
  UploadPanelServices services;
  services.bridge = &bridge;
  services.queue = queue;
  services.rootName = "Docs";
  services.parentPath = "in";
  UploadPanelModel panel(std::move(services));
  QQmlComponent component(&engine);
  component.setData(R"(
import QtQuick
import QtQuick.Controls
import Quorvane.Screens.Transfers
ApplicationWindow {
    id: win
    width: 480; height: 640; visible: true
    required property UploadPanelModel model
    UploadsPanel { anchors.fill: parent; panel: win.model }
}
)",
                    QUrl(QStringLiteral("qrc:/panel_scene.qml")));
  std::unique_ptr<QObject> object(
      component.createWithInitialProperties({{"model", QVariant::fromValue(&panel)}}));
  ASSERT_TRUE(object) << component.errorString().toStdString();
  auto* toggle = object->findChild<QQuickItem*>(QStringLiteral("viewToggle"));
  ASSERT_TRUE(toggle);
  QMetaObject::invokeMethod(toggle, "clicked");
  EXPECT_TRUE(panel.gridView());
  EXPECT_EQ(panel.destination(), (QStringList{"Docs", "in"}));
  saveShot(qobject_cast<QQuickWindow*>(object.get()), "uploads_panel_empty");
  // The app bar's back button closes through the panel, which asks nothing when nothing runs.
  auto* back = object->findChild<QQuickItem*>(QStringLiteral("backButton"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->property("label").toString(), "Back");
  QSignalSpy closing(&panel, &UploadPanelModel::closeRequested);
  QMetaObject::invokeMethod(back, "clicked");
  EXPECT_TRUE(closing.wait(5000));
}

}  // namespace
}  // namespace qv::screens
