pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Screens.Devices
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Shell
import Quorvane.Theme

// The page of an opened device until its file browser comes: the device's name and its
// shared folders. Closing it lets the devices list open the device again.
PushedPage {
    id: root
    objectName: "deviceBrowserPage"
    property OpenedDeviceHandle device: null
    // Told when the page is gone, so that the device can be opened again.
    property DevicesPageModel listModel: null
    readonly property var texts: App.texts.texts

    title: device ? device.displayName : ""
    onCloseRequested: if (StackView.view) StackView.view.pop()
    StackView.onRemoved: if (listModel && device) listModel.browserClosed(device.key)
    Accessible.role: Accessible.Pane
    Accessible.name: title

    ListView {
        id: roots
        objectName: "sharedFolders"
        anchors.fill: parent
        anchors.margins: 16
        model: root.device ? root.device.rootNames : []
        spacing: 4
        clip: true
        focus: true
        keyNavigationEnabled: true
        Accessible.role: Accessible.List
        Accessible.name: root.title
        delegate: ItemDelegate {
            id: rootEntry
            required property string modelData
            width: ListView.view.width
            text: modelData
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData
            contentItem: RowLayout {
                spacing: 16
                Text {
                    text: Icons.folder
                    font.family: Icons.fontFamily
                    font.pixelSize: 24
                    color: Theme.primary
                }
                Label {
                    Layout.fillWidth: true
                    text: rootEntry.modelData
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.bodyLarge
                    color: Theme.onSurface
                }
            }
        }
        Label {
            anchors.centerIn: parent
            width: parent.width - 32
            visible: roots.count === 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.texts["browser.noSharedFolders"]
            textFormat: Text.PlainText
            font: Theme.bodyLarge
            color: Theme.onSurfaceVariant
        }
    }
}
