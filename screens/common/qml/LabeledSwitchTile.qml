pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Theme

// A row with a title and a switch showing `value`; a tap anywhere, Space or Return asks for the
// negation. The row keeps no value of its own: its owner passes the changed value back. A check
// box to screen readers (Qt 6.4 keeps a control's own role whatever QML sets), with its state;
// it takes the keyboard focus in reading order.
CheckBox {
    id: root
    property string title
    property bool value: false
    // Drawn before the title when given.
    property Component leading
    signal changeRequested(bool newValue)

    function request() {
        if (root.enabled)
            root.changeRequested(!root.value)
    }

    Layout.fillWidth: true
    leftPadding: 16
    rightPadding: 16
    topPadding: 6
    bottomPadding: 6
    spacing: 0
    focusPolicy: Qt.StrongFocus
    // The owner's value is the state: a click (or Space) asks for the change instead of making
    // it. Checkable, so that readers hear a check box and not a button.
    checked: root.value
    nextCheckState: function() {
        root.request()
        return root.checkState
    }
    text: root.title
    indicator: null
    Accessible.name: root.title
    Accessible.checkable: true
    Accessible.checked: root.value
    // A check box offers the toggle action; some readers send press instead.
    Accessible.onToggleAction: root.request()
    Accessible.onPressAction: root.request()
    Keys.onReturnPressed: root.request()
    Keys.onEnterPressed: root.request()

    background: Rectangle {
        radius: 8
        color: root.down ? Theme.withAlpha(Theme.onSurface, 0.12)
             : root.hovered || root.visualFocus ? Theme.withAlpha(Theme.onSurface, 0.06) : "transparent"
        border.width: root.visualFocus ? 2 : 0
        border.color: Theme.primary
    }

    // The ids below make the content immediate rather than deferred, which it is meant to be.
    // qmllint disable deferred-property-id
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
        // The picture of the state; the row is the control.
        Switch {
            checkable: false
            checked: root.value
            focusPolicy: Qt.NoFocus
            Accessible.ignored: true
            onClicked: root.request()
        }
    }
}
