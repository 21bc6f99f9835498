pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Theme

// A language's short code on a small square in the primary colour.
Rectangle {
    id: root
    property string code
    implicitWidth: 32
    implicitHeight: 32
    radius: 10
    color: Theme.primary
    Accessible.ignored: true
    Text {
        anchors.fill: parent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: root.code
        textFormat: Text.PlainText
        maximumLineCount: 2
        wrapMode: Text.Wrap
        font.bold: true
        font.pixelSize: root.code.length < 4 ? 17.92 : 12.8
        color: Theme.onPrimary
        LayoutMirroring.enabled: false
    }
}
