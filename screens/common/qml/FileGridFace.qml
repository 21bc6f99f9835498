pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Shell
import Quorvane.Theme

// The grid face of a file: a caption on top (its size in the browser), the extension in
// large type in the middle, and the name below.
Rectangle {
    id: root
    property string name
    property string extension
    property string caption
    property color background: Theme.tintedSurface

    color: background
    radius: 15
    Accessible.ignored: true

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 4
        Label {
            Layout.fillWidth: true
            text: root.caption
            textFormat: Text.PlainText
            font: Theme.labelSmall
            color: Theme.onSurfaceVariant
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Text {
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: root.extension !== "" ? root.extension.toUpperCase()
                                        : App.texts.texts["browser.fileLabel"]
            textFormat: Text.PlainText
            font.family: Theme.titleLarge.family
            font.pixelSize: Theme.titleLarge.pixelSize
            font.weight: Font.Bold
            color: Theme.primary
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 1
            maximumLineCount: 1
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        Label {
            Layout.fillWidth: true
            text: root.name
            textFormat: Text.PlainText
            font: Theme.bodyMedium
            color: Theme.onSurface
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
