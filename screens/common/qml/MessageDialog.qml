pragma ComponentBehavior: Bound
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
    AppButton {
        objectName: "messageButton"
        Layout.alignment: Qt.AlignHCenter
        kind: root.isError ? AppButton.Error : AppButton.Filled
        text: root.buttonLabel
        onClicked: root.answer(true)
    }
}
