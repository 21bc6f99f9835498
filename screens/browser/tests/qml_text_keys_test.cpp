// Every text key the browser's QML and the shared tiles read exists in every language file.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <set>

namespace {

// Collects the distinct keys from the QML files directly inside the folders, without descending
// into subfolders. Only literal keys of the form letters, dot, letters are matched; a key put
// together at run time is not seen.
std::set<QString> keysUsedIn(const QStringList& folders) {
  // texts["section.key"] and format("section.key", ...)
  static const QRegularExpression used(
      QStringLiteral(R"re((?:texts\[|format\()"([a-zA-Z]+\.[a-zA-Z]+)")re"));
  std::set<QString> keys;
  for (const auto& path : folders) {
    QDir folder(path);
    for (const auto& name : folder.entryList({QStringLiteral("*.qml")}, QDir::Files)) {
      QFile file(folder.filePath(name));
      // An expectation rather than an assertion, since a fatal assertion cannot be used in a
      // function that returns a value.
      EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
      const QString text = QString::fromUtf8(file.readAll());
      for (auto it = used.globalMatch(text); it.hasNext();) keys.insert(it.next().captured(1));
    }
  }
  return keys;
}

TEST(BrowserTextKeys, EveryKeyTheQmlReadsIsInEveryLanguage) {
  const QString source = QStringLiteral(QV_SOURCE_DIR);
  const auto keys = keysUsedIn({source + "/screens/browser/qml", source + "/screens/common/qml"});
  // Guards against a wrong path or pattern, which would leave no keys and let the test pass
  // without checking anything.
  ASSERT_GT(keys.size(), 20u);
  QDir languages(source + "/assets/i18n");
  const auto files = languages.entryList({QStringLiteral("*.json")}, QDir::Files);
  // Must be raised when a language file is added.
  ASSERT_EQ(files.size(), 22);
  for (const auto& name : files) {
    QFile file(languages.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    for (const auto& key : keys) {
      const auto parts = key.split('.');
      // A missing section becomes an empty object, so it is reported as a lacking key.
      EXPECT_TRUE(root.value(parts[0]).toObject().contains(parts[1]))
          << name.toStdString() << " lacks " << key.toStdString();
    }
  }
}

}  // namespace
