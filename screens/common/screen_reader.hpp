#pragma once
// What a screen reader should hear beyond the focused control: announcements (a new page, a
// chosen tab, a message) and the first control of what has just opened. Qt 6.4 has no
// announcement call of its own; the screens' LiveAnnouncer item turns `announced` into what
// screen readers do read aloud, a notification that shows itself with the text as its name.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace qv::screens {

// Blank lines and runs of white space folded into single spaces: one spoken phrase.
QString announcementText(const QString& text);
// The first item inside `scope` (not `scope` itself) that Tab would reach, in the focus chain's
// order; nullptr when there is none.
QQuickItem* firstFocusableIn(QQuickItem* scope);
// The control after (or before) `from` in the focus chain that is of `from`'s type and inside
// `scope`; nullptr once the chain leaves the scope.
QQuickItem* nextOfKindIn(QQuickItem* scope, QQuickItem* from, bool forward);

class ScreenReader : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;

  // Says `text` politely: after what is being said. Empty texts say nothing.
  Q_INVOKABLE void announce(const QString& text);
  // Gives the keyboard focus to the first control inside `scope`; false when it has none.
  Q_INVOKABLE bool focusFirstIn(QQuickItem* scope) const;
  // A layer that just opened (`scope`, a dialog's frame): its first control takes the focus
  // unless a control inside it already has it (a name field focused at once).
  Q_INVOKABLE bool enterLayer(QQuickItem* scope) const;
  // Gives the focus back to `before` (what had it before a layer opened) when it is still
  // shown; else to the first control inside `fallback`. False when neither takes it.
  Q_INVOKABLE bool giveFocusBack(QQuickItem* before, QQuickItem* fallback) const;

  // Arrow keys within a list or a column of cards: moves the focus from the focused control
  // to the next (or previous) control of the same kind inside `scope`, in reading order,
  // passing the controls inside each row; false at either end (the key then goes on).
  Q_INVOKABLE bool moveFocusWithin(QQuickItem* scope, bool forward) const;

  // Scrolls every flickable around `item` so that the item is in view.
  Q_INVOKABLE void reveal(QQuickItem* item) const;

 Q_SIGNALS:
  void announced(const QString& text);
};

}  // namespace qv::screens
