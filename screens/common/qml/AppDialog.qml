pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Theme

// The bottom-sheet dialog frame: a card at most 440 wide with rounded top corners, a centred
// bold heading, an optional subtitle and a body. A tap beside the card, or Escape, closes it
// without a value. At most 9/16 of the window's height; taller content scrolls. A Dialog
// without its header and footer, so that screen readers see a dialog named by the heading.
Dialog {
    id: root
    property string heading
    property string subtitle
    property bool isError: false
    default property alias body: bodyColumn.data
    property bool answered: false
    signal finished(var result)

    function answer(result) {
        if (answered) return
        answered = true
        finished(result)
        close()
    }

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: (parent.width - width) / 2
    // Bound to the height, so that the sheet stays on the bottom edge when its content grows
    // after it opened (text wraps once the width is known); the entry slides `shown` instead.
    property real shown: 1
    y: parent.height - height * shown
    width: Math.min(440, parent.width)
    height: Math.min(card.implicitHeight, parent.height * 9 / 16)
    padding: 0
    topPadding: 0
    bottomPadding: 0
    header: null
    footer: null
    title: heading
    onClosed: answer(undefined)
    // Modal for the keyboard and for screen readers too.
    readonly property ModalLayerWatch modality: ModalLayerWatch { popup: root }

    enter: Transition { NumberAnimation { property: "shown"; from: 0; to: 1; duration: 250; easing.type: Easing.OutCubic } }

    background: Rectangle {
        color: root.isError ? Theme.errorContainer : Theme.surfaceContainerLow
        radius: 24
        // Square bottom corners.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 24
            color: parent.color
        }
    }

    contentItem: Flickable { // qmllint disable deferred-property-id
        id: card
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ColumnLayout {
            id: column
            width: card.width
            spacing: 8
            Label {
                objectName: "dialogHeading"
                Layout.fillWidth: true
                // A sheet that draws its own heading leaves no empty line.
                visible: root.heading !== ""
                Layout.topMargin: 24
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: root.heading
                font.family: Theme.headlineSmall.family
                font.pixelSize: Theme.headlineSmall.pixelSize
                font.weight: Font.Bold
                color: root.isError ? Theme.onErrorContainer : Theme.onSurface
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                visible: root.subtitle !== ""
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: root.subtitle
                font: Theme.bodyLarge
                color: root.isError ? Theme.onErrorContainer : Theme.onSurfaceVariant
            }
            ColumnLayout {
                id: bodyColumn
                Layout.fillWidth: true
                // A nested layout grows no wider than its children unless told: the body's
                // items centre in the card's width.
                Layout.maximumWidth: Infinity
                Layout.margins: 24
                spacing: 8
            }
        }
    }
}
