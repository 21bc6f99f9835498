pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Shell
import Quorvane.Theme

// The file-type badge: a small raised card outlined in the primary colour with the
// extension in upper case (or the generic word for a file), shrunk until it fits.
Rectangle {
    id: root
    property string extension

    implicitWidth: 40
    implicitHeight: 40
    radius: 8
    color: Theme.tintedSurface
    border.width: 1
    border.color: Theme.withAlpha(Theme.primary, 0.5)
    Accessible.ignored: true

    Rectangle {
        // The soft edge of a raised card.
        z: -1
        anchors.fill: parent
        anchors.topMargin: 1
        anchors.bottomMargin: -1
        radius: parent.radius
        color: Theme.withAlpha(Theme.shadow, 0.18)
    }
    Text {
        anchors.fill: parent
        anchors.margins: 4
        text: root.extension !== "" ? root.extension.toUpperCase()
                                    : App.texts.texts["browser.fileLabel"]
        textFormat: Text.PlainText
        color: Theme.primary
        font.family: Theme.fontFamily
        font.weight: Font.Bold
        font.pixelSize: 20
        fontSizeMode: Text.Fit
        minimumPixelSize: 1
        maximumLineCount: 1
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
