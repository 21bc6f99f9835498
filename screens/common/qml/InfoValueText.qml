pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Theme

// An optional styled prefix followed by a plain value, aligned to the start side.
Label {
    property string prefix
    property string value

    textFormat: Text.StyledText
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignLeft
    font: Theme.bodyMedium
    color: Theme.onSurface
    text: (prefix !== "" ? "<b>" + escaped(prefix) + "</b>" : "") + escaped(value)
    Accessible.name: prefix + value

    function escaped(s) {
        return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }
}
