pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Theme
import Quorvane.Shell
import Quorvane.Screens.Common
import Quorvane.Screens.Transfers

// The uploads panel: where the files go, a card for the running session, every file with its
// progress, and one bottom button that cancels, finishes or closes. Its logic is the model's.
Page {
    id: page
    required property UploadPanelModel panel
    readonly property var texts: App.texts.texts
    readonly property var metrics: Theme.bottomBarMetrics()
    // The content column (the bottom bar's width); rows take 16 more on each side when wide.
    readonly property var bounds: Theme.contentBounds(width)
    readonly property bool wide: page.width >= 700 || page.bounds.contentWidth >= 500
    readonly property real sideMargin: page.bounds.leftMargin + 16

    title: texts["transfers.uploadsTitle"]
    background: Rectangle { color: Theme.surface }
    objectName: "uploadsPanel"
    Accessible.role: Accessible.Pane
    Accessible.name: title

    // Escape and the back button close through the panel, which asks first while uploading.
    function interceptBack() {
        page.panel.close()
        return true
    }
    Connections {
        target: page.panel
        function onCloseRequested() {
            const stack = page.StackView.view
            if (stack && stack.currentItem === page)
                stack.pop()
        }
    }
    Timer {
        // After the first frame.
        interval: 0
        running: true
        onTriggered: {
            page.panel.start()
            page.sayTitle()
        }
    }
    // The keyboard lands on the panel's first control; the reader hears where it is too, once
    // the window is active with the panel shown (the file dialog's window may still be active
    // as the panel opens, and a reader leaves out what an inactive window says).
    property bool titleSaid: false
    readonly property bool shownActive: Window.active && StackView.status === StackView.Active
    onShownActiveChanged: sayTitle()
    function sayTitle() {
        if (shownActive && !titleSaid) {
            titleSaid = true
            ScreenReader.announce(title)
        }
    }

    header: ToolBar {
        implicitHeight: 56
        background: Rectangle { color: "transparent" }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            spacing: 8
            IconButton {
                // Closes through the panel like Escape: it asks first while uploading.
                objectName: "backButton"
                glyph: Icons.back
                mirrorInRightToLeft: true
                label: page.texts["common.back"]
                onClicked: page.interceptBack()
            }
            Label {
                Layout.fillWidth: true
                text: page.title
                font: Theme.titleLarge
                color: Theme.onSurface
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            IconButton {
                objectName: "viewToggle"
                glyph: page.panel.gridView ? Icons.listView : Icons.gridView
                label: page.panel.gridView ? page.texts["browser.listView"]
                                           : page.texts["browser.gridView"]
                onClicked: page.panel.toggleView()
            }
            IconButton {
                objectName: "addFiles"
                glyph: Icons.add
                label: page.texts["transfers.addFilesToUpload"]
                enabled: page.panel.addEnabled
                onClicked: page.panel.addFiles()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Flickable {
            // The destination: one line that scrolls sideways and cannot be pressed.
            id: trailView
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            Layout.leftMargin: page.sideMargin
            Layout.rightMargin: page.sideMargin
            contentWidth: Math.max(width, trail.implicitWidth)
            clip: true
            Row {
                id: trail
                // Starts at the leading edge, the right one in a right-to-left language.
                x: trailView.LayoutMirroring.enabled ? trailView.contentWidth - width : 0
                height: parent.height
                spacing: 4
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: Icons.folder
                    font.family: Icons.fontFamily
                    font.pixelSize: 20
                    color: Theme.primary
                    Accessible.name: page.panel.deviceName
                }
                Repeater {
                    model: page.panel.destination
                    Row {
                        id: segment
                        required property string modelData
                        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                        spacing: 4
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: Icons.chevronEnd
                            font.family: Icons.fontFamily
                            font.pixelSize: 18
                            color: Theme.withAlpha(Theme.onSurface, 0.5)
                            // Points the way the trail reads.
                            transform: Scale { origin.x: 9; xScale: segment.LayoutMirroring.enabled ? -1 : 1 }
                            Accessible.ignored: true
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: segment.modelData
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 2
                            color: Theme.onSurface
                        }
                    }
                }
            }
        }
        SizeReveal {
            objectName: "progressReveal"
            Layout.fillWidth: true
            Layout.leftMargin: page.sideMargin
            Layout.rightMargin: page.sideMargin
            Layout.preferredHeight: implicitHeight
            shown: page.panel.progressCardVisible
            gap: 12
            TransferProgressCard {
                objectName: "progressCard"
                deviceType: page.panel.deviceType
                title: page.panel.deviceName
                watermarkIcon: Icons.upload
                progress: page.panel.progress
                onTapped: page.panel.confirmCancel()
            }
        }
        AppButton {
            // The icon in the icon font, the label in the text font.
            objectName: "retryAll"
            Layout.leftMargin: page.sideMargin
            visible: page.panel.retryAllVisible
            glyph: Icons.refresh
            text: page.texts["transfers.retryFailed"]
            onClicked: page.panel.retryAll()
        }
        ListView {
            id: list
            objectName: "uploadList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: page.bounds.leftMargin + (page.wide ? 16 : 0)
            Layout.rightMargin: page.bounds.rightMargin + (page.wide ? 16 : 0)
            visible: !page.panel.gridView
            clip: true
            reuseItems: true
            model: page.panel.items
            bottomMargin: page.metrics.barHeight + page.metrics.bottomPadding + 24
            delegate: UploadItemRow {
                rounded: page.wide
                onRetryRequested: key => page.panel.retry(key)
                onRenameRequested: key => page.panel.rename(key)
                onDeleteRequested: key => page.panel.remove(key)
            }
        }
        GridView {
            id: grid
            objectName: "uploadGrid"
            readonly property int columns: Math.max(2, Math.floor((page.width - 20 + 111) / 220))
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            visible: page.panel.gridView
            clip: true
            reuseItems: true
            model: page.panel.items
            cellWidth: width / columns
            cellHeight: cellWidth
            bottomMargin: page.metrics.barHeight + page.metrics.bottomPadding + 24
            delegate: UploadItemTile {
                width: grid.cellWidth
                onRetryRequested: key => page.panel.retry(key)
                onRenameRequested: key => page.panel.rename(key)
                onDeleteRequested: key => page.panel.remove(key)
            }
        }
    }

    UploadFileDropRegion {
        objectName: "dropRegion"
        active: page.panel.dropEnabled
        target: page.panel
        hint: page.texts["transfers.dropFilesToUpload"]
    }

    PageBottomBar {
        objectName: "bottomBar"
        color: Theme.withAlpha(Theme.surface, Theme.dark ? 234 / 255 : 243 / 255)
        text: page.panel.bottomAction === "cancel" ? page.texts["common.cancel"]
              : page.panel.bottomAction === "done" ? page.texts["common.done"]
                                                     : page.texts["common.close"]
        onPressed: page.panel.pressBottomButton()
    }
}
