/*
 * Replaces Qt's accessibility node for the application with one that appends open popup menus to
 * its children. The installed factory makes the node when Qt asks for the application object's
 * interface. Its count, lookup and index methods each search the windows afresh, so they follow
 * menus opening and closing without kept state.
 */
#include "shell/tray/tray_accessibility.hpp"

#include <QAccessible>
#include <QAccessibleObject>
#include <QGuiApplication>
#include <QMenu>
#include <QWindow>

namespace qv::shell {
namespace {

// The open popup windows that hold a menu, in the order Qt keeps its windows.
QList<QAccessibleInterface*> openPopupMenus() {
  QList<QAccessibleInterface*> menus;
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->type() != Qt::Popup || !window->isVisible()) continue;
    QAccessibleInterface* root = window->accessibleRoot();
    if (root && qobject_cast<QMenu*>(root->object())) menus.append(root);
  }
  return menus;
}

class ApplicationWithPopupMenus : public QAccessibleApplication {
 public:
  int childCount() const override {
    // The three overrides must agree on one numbering: Qt's children first, then menus. With two
    // windows and one open menu the count is 3, child(2) takes menu 0, and indexOfChild gives 2 +
    // 0 for it.
    return QAccessibleApplication::childCount() + static_cast<int>(openPopupMenus().size());
  }
  QAccessibleInterface* child(int index) const override {
    const int windows = QAccessibleApplication::childCount();
    if (index < windows) return QAccessibleApplication::child(index);
    // value() gives null past the end, as when a menu closed after the caller read the count.
    return openPopupMenus().value(index - windows);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const int own = QAccessibleApplication::indexOfChild(child);
    if (own >= 0) return own;
    const int menu =
        static_cast<int>(openPopupMenus().indexOf(const_cast<QAccessibleInterface*>(child)));
    return menu < 0 ? -1 : QAccessibleApplication::childCount() + menu;
  }
};

QAccessibleInterface* applicationFactory(const QString&, QObject* object) {
  // Null tells Qt that this factory does not handle the object, so other objects keep their usual
  // interfaces.
  if (object == nullptr || object != QCoreApplication::instance()) return nullptr;
  return new ApplicationWithPopupMenus;
}

}  // namespace

void installPopupMenuAccessibility() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(applicationFactory);
}

}  // namespace qv::shell
