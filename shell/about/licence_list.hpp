#pragma once
// The licences page's list: every component the program ships or links with the licence
// texts of the packages it comes from, gathered when the program was built (never typed by
// hand). Read once from the program's resources.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <vector>

namespace qv::shell {

struct LicensedComponent {
  QString name;
  QStringList packages;
  QString text;
};

// The built-in list, in the order the page shows it; empty when the resource is missing.
std::vector<LicensedComponent> licensedComponents();

// A licence text as the page shows it: its paragraphs, without blank lines between them.
QStringList licenceParagraphs(const QString& text);

class LicenceList : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // Each: name, packages (joined by ", ").
  Q_PROPERTY(QVariantList components READ components CONSTANT)
 public:
  using QObject::QObject;
  QVariantList components() const;
  // The paragraphs of the component at `index`; empty for another index.
  Q_INVOKABLE QStringList paragraphs(int index) const;
};

}  // namespace qv::shell
