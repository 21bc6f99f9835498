pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Theme

// The frame of the alert-style dialogs: a title, optional content, and the actions in a row
// at the bottom; title and content at most 372 wide. Dimmed barrier; a tap outside or Escape
// dismisses it unless `dismissible` is off. `finished(result)` carries the result of its
// route: undefined when dismissed.
Dialog {
    id: root
    default property alias content: body.data
    property alias actions: actionRow.data
    property bool dismissible: true
    property real inset: 40
    property bool answered: false
    signal finished(var result)

    function answer(result) {
        if (answered) return
        answered = true
        finished(result)
        close()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: dismissible ? (Popup.CloseOnEscape | Popup.CloseOnPressOutside) : Popup.NoAutoClose
    width: Math.min(372 + 48, (parent ? parent.width : 420) - 2 * inset)
    padding: 24
    topPadding: 24
    Material.background: Theme.dialogBackground
    Material.foreground: Theme.onSurface
    onClosed: answer(undefined)
    // Modal for the keyboard and for screen readers too.
    readonly property ModalLayerWatch modality: ModalLayerWatch { popup: root }

    header: Label {
        id: titleLabel
        objectName: "dialogTitle"
        // The dialog's own title, which is also its accessible name.
        text: root.title
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        wrapMode: Text.Wrap
        // A title that names a peer's device stays a few lines, so the actions stay on screen.
        maximumLineCount: 4
        elide: Text.ElideRight
        textFormat: Text.PlainText
        font: Theme.headlineSmall
        color: Theme.onSurface
    }

    contentItem: Flickable { // qmllint disable deferred-property-id
        implicitHeight: Math.min(body.implicitHeight,
                                 (root.parent ? root.parent.height : 600) - 220)
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ColumnLayout {
            id: body
            width: parent.width
            spacing: 12
        }
    }

    footer: Pane {
        padding: 16
        leftPadding: 24
        rightPadding: 24
        background: null
        RowLayout {
            id: actionRow
            anchors.fill: parent
            spacing: 8
            Item { Layout.fillWidth: true }
        }
    }
}
