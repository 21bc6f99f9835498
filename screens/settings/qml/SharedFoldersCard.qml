pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Screens.Settings
import Quorvane.Shell
import Quorvane.Theme

// The folders this computer shares: an explanation, one row per folder with its remove
// button, a message when there is none, and the row that adds one. With openOnTap a tap on a
// row opens the folder; one that cannot be opened asks whether to remove it or choose it again.
ColumnLayout {
    id: root
    property bool openOnTap: true
    required property SettingsCore core
    readonly property SharedFoldersModel model: SharedFoldersModel {
        core: root.core
        openOnTap: root.openOnTap
        onErrorSnackRequested: text => App.snacks.showError(text)
        onOpenFailed: (id, displayName) => {
            (failureDialog.createObject(root, { folderId: id, folderName: displayName }) as T.Popup).open()
        }
    }
    readonly property var texts: App.texts.texts

    objectName: "sharedFoldersCard"
    Layout.fillWidth: true
    spacing: 4

    Component {
        id: failureDialog
        AppAlertDialog {
            id: dialog
            property string folderId
            property string folderName
            objectName: "folderUnavailableDialog"
            title: root.texts["settings.folderUnavailable"]
            onFinished: result => {
                if (result === "remove") root.model.remove(folderId)
                else if (result === "reselect") root.model.reselect(folderId)
                destroy(500)
            }
            Label {
                Layout.fillWidth: true
                text: dialog.folderName
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
            }
            actions: [
                Button {
                    Accessible.onPressAction: if (enabled) clicked()
                    objectName: "removeFolderButton"
                    flat: true
                    text: root.texts["settings.removeFolder"]
                    Accessible.name: text
                    onClicked: dialog.answer("remove")
                },
                Button {
                    Accessible.onPressAction: if (enabled) clicked()
                    objectName: "reselectFolderButton"
                    highlighted: true
                    text: root.texts["media.reselect"]
                    Accessible.name: text
                    onClicked: dialog.answer("reselect")
                }
            ]
        }
    }

    Label {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        text: root.texts["settings.sharedFoldersAccess"]
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
    }

    Repeater {
        model: root.model
        delegate: SettingsValueRow {
            id: folderRow
            required property string key
            required property string displayName
            required property string localPath
            objectName: "sharedFolder_" + key
            glyph: Icons.folder
            title: displayName
            subtitle: localPath
            nameCarriesValue: false
            hoverEnabled: root.openOnTap
            focusPolicy: root.openOnTap ? Qt.StrongFocus : Qt.NoFocus
            onClicked: root.model.open(key)
            IconButton {
                objectName: "removeSharedFolder"
                glyph: Icons.deleteItem
                color: Theme.error
                label: root.texts["settings.removeFolder"]
                onClicked: root.model.remove(folderRow.key)
            }
        }
    }

    Label {
        objectName: "noSharedFolders"
        visible: root.model.count === 0
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        horizontalAlignment: Text.AlignHCenter
        text: root.texts["settings.noSharedFolders"]
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.bodyLarge
        color: Theme.error
    }

    SettingsValueRow {
        objectName: "addSharedFolder"
        glyph: Icons.add
        title: root.texts["settings.addFolder"]
        onClicked: root.model.add()
    }
}
