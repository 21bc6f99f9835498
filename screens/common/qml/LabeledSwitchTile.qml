pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Theme

// A row with a title and a switch showing `checked`; a tap anywhere asks for the negation. The
// row keeps no value of its own: its owner passes the changed value back.
ItemDelegate {
    id: root
    property string title
    property bool value: false
    // Drawn before the title when given.
    property Component leading
    signal changeRequested(bool newValue)

    Layout.fillWidth: true
    leftPadding: 16
    rightPadding: 16
    topPadding: 6
    bottomPadding: 6
    Accessible.role: Accessible.CheckBox
    Accessible.name: title
    Accessible.checkable: true
    Accessible.checked: value
    // A check box or radio row offers the toggle action; some readers send press instead.
    Accessible.onToggleAction: if (enabled) clicked()
    Accessible.onPressAction: if (enabled) clicked()
    onClicked: changeRequested(!value)

    contentItem: RowLayout {
        spacing: 16
        Loader {
            objectName: "leadingView"
            active: root.leading !== null
            visible: active
            sourceComponent: root.leading
        }
        Label {
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodyLarge
            color: Theme.onSurface
        }
        Switch {
            checked: root.value
            focusPolicy: Qt.NoFocus
            Accessible.ignored: true
            onToggled: {
                checked = Qt.binding(() => root.value)
                root.changeRequested(!root.value)
            }
        }
    }
}
