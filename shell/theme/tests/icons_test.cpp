/*
 * Loads the Icons singleton through a small QML document and walks its properties by reflection,
 * checking each string against the loaded font. Newly added icons are therefore tested without
 * being listed here. The application object must exist before the engine and fonts are used.
 */
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRawFont>
#include <memory>

#include "shell/theme/tests/qt_app.hpp"

Q_IMPORT_QML_PLUGIN(Quorvane_ThemePlugin)

namespace qv::theme {
namespace {

using testing::waitUntil;
using testing::qtApp;

// Every meaning is one glyph that the embedded icon font really draws.
TEST(IconsTest, EveryMeaningIsAGlyphOfTheIconFont) {
  qtApp();
  QQmlEngine engine;
  // Static QML modules keep their qmldir in the resources under their URI path.
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&engine);
  component.setData(
      "import QtQuick\nimport Quorvane.Theme\n"
      "QtObject { property QtObject icons: Icons }",
      QUrl(QStringLiteral("qrc:/icons_test.qml")));
  std::unique_ptr<QObject> root(component.create());
  ASSERT_TRUE(root) << component.errorString().toStdString();
  auto* icons = root->property("icons").value<QObject*>();
  ASSERT_TRUE(icons);
  // The family name may still be empty right after creation, so the event loop runs until it is
  // filled in.
  ASSERT_TRUE(waitUntil([&] { return !icons->property("fontFamily").toString().isEmpty(); }));
  QString family = icons->property("fontFamily").toString();
  EXPECT_EQ(family, QStringLiteral("Material Icons"));

  QFont font(family);
  QRawFont raw = QRawFont::fromFont(font);
  ASSERT_TRUE(raw.isValid());
  const QMetaObject* meta = icons->metaObject();
  int checked = 0;
  // Starting at the offset skips inherited properties such as objectName, which is a string but no
  // glyph.
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    QMetaProperty property = meta->property(i);
    if (property.metaType().id() != QMetaType::QString) continue;
    if (QByteArray(property.name()) == "fontFamily") continue;
    QString glyph = property.read(icons).toString();
    SCOPED_TRACE(property.name());
    // Counts code points, not UTF-16 units, since a glyph above U+FFFF takes two units.
    ASSERT_EQ(glyph.toUcs4().size(), 1);
    EXPECT_TRUE(raw.supportsCharacter(glyph.toUcs4().front()));
    ++checked;
  }
  // Guards against a loop that passes because it found hardly any properties to check.
  EXPECT_GT(checked, 50);
}

}  // namespace
}  // namespace qv::theme
