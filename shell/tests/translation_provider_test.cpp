#include "shell/translation_provider.hpp"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <thread>

#include "shell/tests/support/qt_app.hpp"
#include "translations/locale_state.hpp"

namespace qv::shell {
namespace {

using testing::qtApp;
using testing::waitUntil;

TEST(TranslationProvider, BindingsFollowALanguageSwitchMadeOnAnotherThread) {
  qtApp();
  i18n::resetLocaleStateForTesting();
  TranslationProvider provider;
  QQmlEngine engine;
  engine.rootContext()->setContextProperty("tr", &provider);
  QQmlComponent component(&engine);
  component.setData(R"(import QtQuick
    Item { property string cancel: tr.texts["common.cancel"]
           property string appName: tr.texts["common.appName"]
           property string filled: tr.format("common.countOf", {current: 2, total: 7}) })",
                    QUrl());
  std::unique_ptr<QObject> item(component.create());
  ASSERT_TRUE(item) << component.errorString().toStdString();
  EXPECT_EQ(item->property("cancel").toString(), "Cancel");
  EXPECT_EQ(item->property("filled").toString(), "2 of 7");

  std::thread([] { i18n::applyLocale(i18n::AppLocale::de); }).join();
  EXPECT_TRUE(waitUntil([&] { return item->property("cancel").toString() == "Abbrechen"; }))
      << item->property("cancel").toString().toStdString();
  EXPECT_EQ(provider.locale(), "de");
  EXPECT_EQ(item->property("appName").toString(), "Quorvane");
  i18n::resetLocaleStateForTesting();
}

}  // namespace
}  // namespace qv::shell
