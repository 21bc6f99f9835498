#pragma once
// Names and texts that another device sends (aliases, models, file names) are shown only
// through this helper: a peer must not be able to reorder what the user reads (a right-to-left
// override turns "x\u202Etxt.exe" into what looks like "xexe.txt"), hide characters, or make a
// row or dialog as tall as it likes. Elision to the available width is left to the view.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

namespace qv::screens {

// Longest cleaned text kept, in UTF-16 units; a peer's name is never near it, and the view
// elides far earlier. Bounds layout work for hostile input.
inline constexpr int kPeerTextMaxLength = 1024;

// Every bidirectional control, format character and other control character becomes U+FFFD
// (visible, so nothing passes for what it is not); tabs and other blanks become one space;
// blanks at the ends of each line go; empty lines go; at most `maxLines` lines remain (the
// rest is joined to the last with spaces). A text of blanks only becomes empty, and the caller
// shows its own fallback. `maxLines` below 1 counts as 1.
QString cleanPeerText(const QString& raw, int maxLines = 1);

// The cleaned text wrapped in a first-strong isolate, for putting into a translated sentence
// ("Remove {name}?") without the name's direction reordering the sentence around it. Empty
// stays empty.
QString isolatedPeerText(const QString& raw);

class PeerText : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;
  Q_INVOKABLE QString clean(const QString& raw, int maxLines = 1) const {
    return cleanPeerText(raw, maxLines);
  }
  Q_INVOKABLE QString isolated(const QString& raw) const { return isolatedPeerText(raw); }
};

}  // namespace qv::screens
