// Every text key the settings screens use exists, with a text, in every language file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <set>

namespace {

QString readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

TEST(SettingsTexts, EveryKeyOfTheScreensIsInEveryLanguage) {
  const QDir qml(QStringLiteral(QV_SETTINGS_QML_DIR));
  // Only keys written out as texts["section.key"], with letters alone, are found; a key put
  // together at run time or holding a digit goes unchecked.
  const QRegularExpression used(QString::fromLatin1(R"re(texts\["([A-Za-z]+)\.([A-Za-z]+)"\])re"));
  std::set<std::pair<QString, QString>> keys;
  for (const QString& name : qml.entryList({QStringLiteral("*.qml")})) {
    auto it = used.globalMatch(readAll(qml.filePath(name)));
    while (it.hasNext()) {
      const auto m = it.next();
      keys.insert({m.captured(1), m.captured(2)});
    }
  }
  // Without this floor, a wrong folder or a changed way of writing keys would leave the set empty
  // and the test passing.
  ASSERT_GT(keys.size(), 20u);
  const QDir languages(QStringLiteral(QV_LANGUAGE_DIR));
  const QStringList files = languages.entryList({QStringLiteral("*.json")});
  ASSERT_EQ(files.size(), 22);
  for (const QString& file : files) {
    const QJsonObject texts =
        QJsonDocument::fromJson(readAll(languages.filePath(file)).toUtf8()).object();
    for (const auto& [section, key] : keys) {
      // A missing section, a missing key and a value that is not a string all turn into an empty
      // string here, so one check covers them.
      EXPECT_FALSE(texts.value(section).toObject().value(key).toString().isEmpty())
          << file.toStdString() << ": " << section.toStdString() << "." << key.toStdString();
    }
  }
}

}  // namespace
