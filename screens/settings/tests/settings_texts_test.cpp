// Every text key the settings screens use exists, with a text, in every language file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <set>
#include <string_view>

#include "translations/locale_state.hpp"

namespace {

QString readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

TEST(SettingsTexts, EveryKeyOfTheScreensIsInEveryLanguage) {
  const QDir qml(QStringLiteral(QV_SETTINGS_QML_DIR));
  const QRegularExpression used(QString::fromLatin1(R"re(texts\["([A-Za-z]+)\.([A-Za-z]+)"\])re"));
  std::set<std::pair<QString, QString>> keys;
  for (const QString& name : qml.entryList({QStringLiteral("*.qml")})) {
    auto it = used.globalMatch(readAll(qml.filePath(name)));
    while (it.hasNext()) {
      const auto m = it.next();
      keys.insert({m.captured(1), m.captured(2)});
    }
  }
  ASSERT_GT(keys.size(), 20u);
  const QDir languages(QStringLiteral(QV_LANGUAGE_DIR));
  const QStringList files = languages.entryList({QStringLiteral("*.json")});
  ASSERT_EQ(files.size(), 22);
  for (const QString& file : files) {
    const QJsonObject texts =
        QJsonDocument::fromJson(readAll(languages.filePath(file)).toUtf8()).object();
    for (const auto& [section, key] : keys) {
      EXPECT_FALSE(texts.value(section).toObject().value(key).toString().isEmpty())
          << file.toStdString() << ": " << section.toStdString() << "." << key.toStdString();
    }
  }
}

}  // namespace

namespace {

// What an export writes is the shipped language file itself, byte for byte.
TEST(SettingsTexts, ExportedLanguageFilesAreTheShippedOnes) {
  const QDir languages(QStringLiteral(QV_LANGUAGE_DIR));
  for (const auto locale : qv::i18n::kAllLocales) {
    const auto tag = qv::i18n::languageTag(locale);
    const auto text = qv::i18n::languageFileText(locale);
    ASSERT_TRUE(text) << tag;
    QFile file(
        languages.filePath(QString::fromUtf8(tag.data(), static_cast<qsizetype>(tag.size())) +
                           QStringLiteral(".json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << tag;
    const QByteArray shipped = file.readAll();
    EXPECT_EQ(std::string_view(shipped.constData(), static_cast<std::size_t>(shipped.size())),
              *text)
        << tag;
  }
}

}  // namespace
