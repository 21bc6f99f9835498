pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Theme

// One line of the network log: its time in bold, then the line as plain text (escaped: the
// line may hold names that peers chose).
TextEdit {
    required property string prefix
    required property string line
    textFormat: TextEdit.RichText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    font: Theme.bodyMedium
    color: Theme.onSurface
    text: "<b>" + prefix + "</b>" + line.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
}
