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
    // Qt 6.4 tells readers a check box's new state only when the box toggles itself, never when
    // its bound state follows the owner: the box takes the asked state at once (and the reader
    // hears it), and shows the owner's value again should the owner not change it.
    nextCheckState: function() {
        const asked = root.value ? Qt.Unchecked : Qt.Checked
        root.request()
        settle.restart()
        return asked
    }
    Timer {
        id: settle
        interval: 1000
        onTriggered: root.checked = Qt.binding(() => root.value)
    }
    text: root.title
    indicator: null
    Accessible.name: root.title
    Accessible.checkable: true
    Accessible.checked: root.checked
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
