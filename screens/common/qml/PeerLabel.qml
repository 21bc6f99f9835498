pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Theme

// A text that another device sent (a name, a model, a file name): cleaned, plain, at most
// `maximumLineCount` lines and elided to the width it is given.
Label {
    id: root
    // The text as the peer sent it.
    property string peerText
    // Shown when the peer sent nothing but blanks.
    property string fallback

    readonly property string cleaned: PeerText.clean(root.peerText, root.maximumLineCount)

    maximumLineCount: 1
    textFormat: Text.PlainText
    wrapMode: root.maximumLineCount > 1 ? Text.Wrap : Text.NoWrap
    elide: Text.ElideRight
    font: Theme.bodyMedium
    color: Theme.onSurface
    text: root.cleaned !== "" ? root.cleaned : root.fallback
    Accessible.name: root.text
}
