import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.Theme

// A sheet with a heading, a text and one button: true when pressed, undefined when dismissed.
AppDialog {
    id: root
    property string buttonLabel

    objectName: "messageDialog"
    Button {
        Accessible.onPressAction: if (enabled) clicked()
        objectName: "messageButton"
        Layout.alignment: Qt.AlignHCenter
        highlighted: true
        text: root.buttonLabel
        Accessible.name: text
        Material.accent: root.isError ? Theme.error : Theme.primary
        Material.foreground: root.isError ? Theme.onError : Theme.onPrimary
        onClicked: root.answer(true)
    }
}
