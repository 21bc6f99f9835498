#pragma once
// The modal layers on screen (dialogs, sheets, menus, the drawer): while one shows, the window
// takes what lies behind it out of the focus chain and out of the accessibility tree (Main
// shows a picture of it instead). A layer that goes away without saying so (destroyed while
// shown) no longer counts.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace qv::screens {

class ModalLayers : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  using QObject::QObject;

  int count() const { return static_cast<int>(shown_.size()); }
  // `layer` shows (true) or hides (false); telling the same twice counts once.
  Q_INVOKABLE void setShown(QObject* layer, bool shown);
  // What has the keyboard focus in `item`'s window now: a layer about to open keeps it to give
  // it back on close.
  Q_INVOKABLE QQuickItem* focusedItemOf(QQuickItem* item) const;

 Q_SIGNALS:
  void countChanged();

 private:
  void forget(QObject* layer);
  QList<QPointer<QObject>> shown_;
};

}  // namespace qv::screens
