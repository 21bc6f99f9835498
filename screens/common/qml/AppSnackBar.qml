pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// The snack bar attached to the bottom edge of the page, across its width: the icon, the
// message (wrapping) and a close button. A new message replaces the shown one at once; it
// hides itself when its time is up, or when swiped sideways. It sits above `bottomClearance`
// (a bottom navigation bar it must not cover).
Rectangle {
    id: root
    property real bottomClearance: 0
    readonly property var model: App.snacks
    readonly property color foreground: model.hasForeground ? model.foreground
                                        : model.error ? Theme.onError : Theme.onInverseSurface

    objectName: "snackBar"
    visible: model.visible
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    anchors.bottomMargin: root.bottomClearance
    implicitHeight: Math.max(48, row.implicitHeight + 16)
    color: model.hasBackground ? model.background
                               : model.error ? Theme.error : Theme.inverseSurface
    z: 100

    Accessible.role: Accessible.AlertMessage
    Accessible.name: model.text
    // Said politely as it appears (or changes), wherever the focus is.
    property int saidSerial: -1
    Connections {
        target: root.model
        function onChanged() {
            if (!root.model.visible || root.model.serial === root.saidSerial)
                return
            root.saidSerial = root.model.serial
            ScreenReader.announce(root.model.text)
        }
    }

    // Swiped past a third of its width, it goes; a shorter swipe springs back.
    DragHandler {
        id: swipe
        target: null
        yAxis.enabled: false
        onActiveChanged: {
            if (!active && Math.abs(swipe.translation.x) > root.width / 3)
                root.model.close()
        }
    }
    transform: Translate { x: swipe.active ? swipe.translation.x : 0 }
    opacity: swipe.active ? 1 - Math.min(0.6, Math.abs(swipe.translation.x) / root.width) : 1

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 4
        spacing: 10
        Text {
            objectName: "snackIcon"
            text: root.model.icon !== "" ? root.model.icon
                                         : root.model.error ? Icons.snackError : Icons.snackInfo
            font.family: Icons.fontFamily
            font.pixelSize: 20
            color: root.foreground
            Accessible.ignored: true
        }
        Text {
            objectName: "snackText"
            Layout.fillWidth: true
            text: root.model.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodyMedium
            color: root.foreground
        }
        IconButton {
            objectName: "snackClose"
            glyph: Icons.close
            label: App.texts.texts["common.close"]
            color: root.foreground
            onClicked: root.model.close()
        }
    }
}
