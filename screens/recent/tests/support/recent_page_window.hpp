#pragma once
// The Recent page in a window on the offscreen platform, over scripted cores: what the page's
// layout and scroll tests share.

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <memory>

#include "screens/devices/tests/support/fake_devices_core.hpp"
#include "screens/recent/recent_core.hpp"
#include "screens/recent/recent_page_model.hpp"
#include "screens/recent/tests/support/recent_fixtures.hpp"
#include "shell/app_context.hpp"
#include "shell/qml_modules.hpp"
#include "shell/tests/support/qml_scene.hpp"
#include "shell/tests/support/qt_app.hpp"
#include "translations/locale_state.hpp"

namespace qv::screens::testing {

class RecentPageWindowTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 420;  // the window's, as the scene below sets it

  RecentPageWindowTest() {
    static const bool styled = (QQuickStyle::setStyle(QStringLiteral("Material")), true);
    (void)styled;
    currentRecentFilter() = {};
    shell::AppContext::install(&context);
    engine.addImportPath(QStringLiteral("qrc:/"));
    texts.attachEngine(&engine);
  }
  ~RecentPageWindowTest() override {
    window.reset();
    i18n::applyLocale(i18n::AppLocale::en);
  }

  // The page on its history tab over the scripted cores, in the current language (mirrored
  // when it reads right to left).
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
                                                   handedCores(core, devices)));
    ASSERT_TRUE(window);
  }
  QQuickItem* item(const char* name) const {
    return shell::testing::findItem(window->contentItem(), name);
  }

  bool started_ = (shell::testing::qtApp(), true);
  shell::ShellState state;
  shell::TranslationProvider texts;
  shell::AppContext context{state, texts, nullptr};
  FakeCore devices;
  FakeRecentCore core;
  QQmlApplicationEngine engine;
  std::unique_ptr<QQuickWindow> window;
};

}  // namespace qv::screens::testing
