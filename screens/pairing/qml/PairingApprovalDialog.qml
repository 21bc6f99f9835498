pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Screens.Devices
import Quorvane.Screens.Pairing
import Quorvane.Shell
import Quorvane.Theme

// The approval page of an incoming pairing request, over everything on screen: who asks,
// edit, accept (green) and decline (red). Escape and the back action decline; closing it
// from outside (the host stopped waiting) declines too, and only the first answer counts.
// `finished(result)` carries {accept, device, edited}. A Dialog without its header and
// footer, so that screen readers see one dialog named by its question.
Dialog {
    id: root
    property var candidate: ({})
    // Whether this computer can share folders; whoever opens the page tells.
    property bool canHost: true
    signal finished(var result)

    readonly property var texts: App.texts.texts
    readonly property bool compact: model.isCompact(height)
    readonly property int gap: compact ? 8 : 16
    readonly property int actionIcon: compact ? 28 : 40
    readonly property size buttonSize: compact ? Qt.size(200, 70) : Qt.size(280, 100)

    objectName: "pairingApprovalDialog"
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 500
    height: parent ? parent.height : 600
    modal: true
    focus: true
    padding: 0
    topPadding: 0
    bottomPadding: 0
    header: null
    footer: null
    title: texts["devices.pairWithThisDevice"]
    closePolicy: Popup.CloseOnEscape
    onClosed: model.decline()
    // Modal for the keyboard and for screen readers too.
    readonly property ModalLayerWatch modality: ModalLayerWatch { popup: root }

    PairingApprovalModel {
        id: model
        candidate: root.candidate
        onFinished: result => {
            root.finished(result)
            root.close()
        }
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 300; easing.type: Easing.InOutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 300; easing.type: Easing.InOutCubic }
    }
    background: Rectangle {
        color: Theme.surface
        GradientBackground { anchors.fill: parent }
    }

    Component {
        id: editDialog
        TrustedDeviceEditDialog {
            onFinished: result => {
                if (result) model.applyEdit(result)
                destroy(500)
            }
        }
    }

    contentItem: Flickable { // qmllint disable deferred-property-id
        id: scroller
        contentHeight: Math.max(column.implicitHeight, height)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        // The mouse's back button declines like Escape.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.BackButton
            onClicked: model.decline()
        }
        Keys.onReleased: event => {
            if (event.key === Qt.Key_Back) {
                model.decline()
                event.accepted = true
            }
        }

        ColumnLayout {
            id: column
            width: Math.min(500, scroller.width)
            height: Math.max(implicitHeight, scroller.height)
            x: (scroller.width - width) / 2
            spacing: root.gap

            Item { Layout.preferredHeight: root.gap * 2 }
            Label {
                objectName: "approvalTitle"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.texts["devices.pairWithThisDevice"]
                textFormat: Text.PlainText
                font: root.compact ? Theme.headlineSmall : Theme.headlineMedium
                color: Theme.onSurface
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item { Layout.fillHeight: true }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: DeviceGlyphs.icon(model.candidate.deviceType)
                font.family: Icons.fontFamily
                font.pixelSize: root.compact ? 80 : 140
                color: Theme.primary
                Accessible.ignored: true
            }
            Label {
                objectName: "requesterName"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                text: PeerText.clean(model.candidate.name || "", 3)
                textFormat: Text.PlainText
                font: root.compact ? Theme.titleLarge : Theme.headlineSmall
                color: Theme.onSurface
                Accessible.name: text
            }
            Label {
                objectName: "requesterAddress"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: model.candidate.ip || ""
                textFormat: Text.PlainText
                font: root.compact ? Theme.bodyMedium : Theme.bodyLarge
                color: Theme.onSurfaceVariant
                Accessible.name: text
            }
            Item { Layout.fillHeight: true }
            Button {
                Accessible.onPressAction: if (enabled) clicked()
                id: editButton
                objectName: "editCandidateButton"
                Layout.alignment: Qt.AlignHCenter
                flat: true
                focusPolicy: Qt.StrongFocus
                text: root.texts["devices.editDevice"]
                font: Theme.labelLarge
                Accessible.name: text
                contentItem: RowLayout {
                    spacing: 8
                    Text {
                        text: Icons.edit
                        font.family: Icons.fontFamily
                        font.pixelSize: 20
                        color: Theme.primary
                    }
                    Label {
                        text: editButton.text
                        textFormat: Text.PlainText
                        font: editButton.font
                        color: Theme.primary
                    }
                }
                onClicked: editDialog.createObject(scroller, { record: model.candidate, canHost: root.canHost, visible: true })
            }
            DecisionButton {
                id: acceptButton
                objectName: "acceptButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.minimumWidth: root.buttonSize.width
                Layout.minimumHeight: root.buttonSize.height
                fill: model.acceptColor
                glyph: Icons.check
                glyphSize: root.actionIcon
                text: root.texts["devices.approve"]
                font: root.compact ? Theme.titleMedium : Theme.titleLarge
                onClicked: model.accept()
            }
            DecisionButton {
                objectName: "declineButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.minimumWidth: root.buttonSize.width
                Layout.minimumHeight: root.buttonSize.height
                fill: model.declineColor
                glyph: Icons.close
                glyphSize: root.actionIcon
                text: root.texts["devices.decline"]
                font: root.compact ? Theme.titleMedium : Theme.titleLarge
                onClicked: model.decline()
            }
            Item { Layout.preferredHeight: root.gap }
        }
    }
    // The request came unasked: who asks is said with the question, while the accept button
    // takes the keyboard.
    onOpened: {
        acceptButton.forceActiveFocus()
        ScreenReader.announce(texts["devices.pairWithThisDevice"] + " "
                              + PeerText.clean(model.candidate.name || "", 3) + ", "
                              + (model.candidate.ip || ""))
    }
}
