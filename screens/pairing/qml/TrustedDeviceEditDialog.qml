pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Screens.Pairing
import Quorvane.Shell
import Quorvane.Theme

// Edits one trusted record: a custom name, the rights and the hidden flag. `finished(result)`
// carries the changed record on save, undefined on cancel or dismissal; nothing is stored
// here.
AppAlertDialog {
    id: root
    property var record: ({})
    property bool canHost: true
    readonly property var texts: App.texts.texts

    objectName: "trustedDeviceEditDialog"
    // Its accessible name: the header below is its own and shows the device's name instead.
    title: root.texts["devices.editDevice"]

    TrustedDeviceEditor {
        id: editor
        record: root.record
        canHost: root.canHost
    }

    header: Pane {
        leftPadding: 24
        rightPadding: 12
        topPadding: 20
        bottomPadding: 0
        background: null
        RowLayout {
            anchors.fill: parent
            spacing: 8
            Label {
                objectName: "shownName"
                visible: !editor.editingName
                Layout.fillWidth: true
                text: editor.shownName
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font: Theme.headlineSmall
                color: Theme.onSurface
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            TextField {
                id: nameField
                objectName: "customNameField"
                visible: editor.editingName
                Layout.fillWidth: true
                text: editor.nameText
                selectByMouse: true
                font: Theme.titleLarge
                Accessible.name: root.texts["settings.editName"]
                onTextEdited: editor.nameText = text
                onAccepted: editor.endEditing()
                onVisibleChanged: if (visible) forceActiveFocus()
            }
            IconButton {
                objectName: editor.editingName ? "endNameEditButton" : "editNameButton"
                glyph: editor.editingName ? Icons.check : Icons.edit
                label: editor.editingName ? root.texts["common.done"] : root.texts["settings.editName"]
                onClicked: editor.editingName ? editor.endEditing() : editor.startEditing()
            }
        }
    }

    Label {
        Layout.fillWidth: true
        text: root.texts["devices.permissions"]
        textFormat: Text.PlainText
        font: Theme.titleSmall
        color: Theme.onSurfaceVariant
    }
    RadioOptionRow {
        objectName: "readOnlyOption"
        label: root.texts["devices.readOnly"] + (root.canHost ? "" : " *")
        glyph: Icons.readOnly
        value: false
        enabled: root.canHost
        selected: root.canHost && !editor.allowWrite
        onChosen: value => editor.chooseOption(value)
    }
    RadioOptionRow {
        objectName: "readWriteOption"
        label: root.texts["devices.readWrite"] + (root.canHost ? "" : " *")
        glyph: Icons.readWrite
        value: true
        enabled: root.canHost
        selected: root.canHost && editor.allowWrite
        onChosen: value => editor.chooseOption(value)
    }
    Label {
        visible: !root.canHost
        Layout.fillWidth: true
        text: App.texts.format("browser.unavailableOn", { platform: "Windows" })
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
    }
    MenuSeparator { Layout.fillWidth: true }
    LabeledSwitchTile {
        objectName: "hideDeviceSwitch"
        title: root.texts["devices.hideFromList"]
        value: editor.hideDevice
        onChangeRequested: value => editor.hideDevice = value
    }

    actions: [
        AppButton {
            objectName: "cancelButton"
            text: root.texts["common.cancel"]
            onClicked: root.answer(undefined)
        },
        AppButton {
            objectName: "saveButton"
            kind: AppButton.Filled
            text: root.texts["common.save"]
            onClicked: root.answer(editor.result())
        }
    ]
}
