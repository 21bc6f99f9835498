#include "shell/about/licence_list.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace qv::shell {
namespace {

constexpr const char* kLicencesResource = ":/Quorvane/Shell/licences.json";

}  // namespace

// Read from the resource each time the page asks: the texts are hundreds of kilobytes, and a
// page opened once must not keep them for a program that then lives for days in the tray.
std::vector<LicensedComponent> licensedComponents() {
  QFile file(QString::fromLatin1(kLicencesResource));
  if (!file.open(QIODevice::ReadOnly)) return {};
  std::vector<LicensedComponent> components;
  for (const auto& value : QJsonDocument::fromJson(file.readAll()).array()) {
    const QJsonObject object = value.toObject();
    LicensedComponent component;
    component.name = object.value(QStringLiteral("name")).toString();
    for (const auto& package : object.value(QStringLiteral("packages")).toArray()) {
      component.packages.append(package.toString());
    }
    component.text = object.value(QStringLiteral("text")).toString();
    components.push_back(std::move(component));
  }
  return components;
}

QStringList licenceParagraphs(const QString& text) {
  static const QRegularExpression blankLines(QStringLiteral("\\n\\s*\\n"));
  QStringList paragraphs = text.split(blankLines, Qt::SkipEmptyParts);
  for (auto& paragraph : paragraphs) paragraph = paragraph.trimmed();
  paragraphs.removeAll(QString());
  return paragraphs;
}

QVariantList LicenceList::components() const {
  QVariantList list;
  for (const auto& component : licensedComponents()) {
    list.append(QVariantMap{{QStringLiteral("name"), component.name},
                            {QStringLiteral("packages"), component.packages.join(u", ")}});
  }
  return list;
}

QStringList LicenceList::paragraphs(int index) const {
  const auto components = licensedComponents();
  if (index < 0 || static_cast<std::size_t>(index) >= components.size()) return {};
  return licenceParagraphs(components[static_cast<std::size_t>(index)].text);
}

}  // namespace qv::shell
