// Not a bound component: Qt 6.4 leaves a bound list's header and footer unbuilt; the ids its
// delegates use count as unqualified for qmllint.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Screens.Devices
import Quorvane.Screens.Recent
import Quorvane.Shell
import Quorvane.Theme

// Without the bound-components pragma: Qt 6.4 then fails to create a ListView's header.
// The recent tab: device chips, the uploads peers are sending here, the history rows of the
// chosen device, and the selection bar. The owner switches tabs and pushes the browser.
Item {
    id: root
    objectName: "recentPageContent"
    // The cores the page reaches: the history's and the devices'.
    required property RecentCore core
    required property DevicesCore devicesCore
    property RecentPageModel pageModel: RecentPageModel {
        core: root.core
        devices: root.devicesCore
        languageTag: App.texts.locale
    }
    property int currentTab: -1
    readonly property var texts: App.texts.texts
    readonly property bool wide: Window.window ? Window.window.width >= 700 : width >= 700
    readonly property var bounds: Theme.contentBounds(width)
    readonly property bool cardLayout: wide || bounds.contentWidth >= 500
    readonly property var padding: Theme.pageContentPadding(bounds, 0, 16)
    readonly property real sideSpace: cardLayout ? padding.left : 0

    signal showBrowseTabRequested()
    signal browserRequested(var device, string rootId, string folderPath)

    onCurrentTabChanged: pageModel.currentTab = currentTab
    Component.onCompleted: pageModel.currentTab = currentTab
    Accessible.role: Accessible.Pane
    Accessible.name: texts["transfers.recents"]

    Connections {
        target: root.pageModel
        function onSnackRequested(text) { App.snacks.showMessage(text) }
        function onErrorSnackRequested(text) { App.snacks.showError(text) }
        function onShowBrowseTabRequested() { root.showBrowseTabRequested() }
        function onBrowserRequested(device, rootId, folderPath) {
            root.browserRequested(device, rootId, folderPath)
        }
        function onConfirmRequested(kind, title, message) {
            question.createObject(root, { kind: kind, title: title, message: message })
        }
    }

    Component {
        id: question
        ConfirmDialog {
            property int kind
            onFinished: result => root.pageModel.confirmed(kind, result === true)
            onClosed: destroy(500)
            Component.onCompleted: open()
        }
    }
    Component {
        id: detailsSheet
        RecentDetailsSheet {
            required property string entryId
            onFinished: result => {
                if (result === "openFolder") root.pageModel.openEntryFolder(entryId)
            }
            onClosed: destroy(500)
            Component.onCompleted: open()
        }
    }

    function showDetails(entryId) {
        if (pageModel.hasEntry(entryId))
            detailsSheet.createObject(root, { entryId: entryId, details: pageModel.entryDetails(entryId) })
    }

    ListView {
        id: list
        objectName: "historyList"
        anchors.fill: parent
        clip: true
        reuseItems: true
        spacing: 1
        model: root.pageModel.entries
        boundsBehavior: Flickable.StopAtBounds
        Accessible.role: Accessible.List
        Accessible.name: root.texts["transfers.history"]
        ScrollBar.vertical: ScrollBar {}
        // Arrows move between the rows (the view's own current row is not the focus).
        Keys.onUpPressed: event => event.accepted = ScreenReader.moveFocusWithin(list, false)
        Keys.onDownPressed: event => event.accepted = ScreenReader.moveFocusWithin(list, true)

        // A list at its top stays there when its header grows (the chips laid out, an upload
        // arriving): the view keeps its offset, which would leave both above its top. Moved
        // after the change, not while the view still builds the header.
        // While the tab is not shown the view is not laid out: rows and chips that arrive
        // then move its offset without a scroll, and the list goes back to its top when shown.
        property bool keepsTop: true
        onContentYChanged: if (visible) keepsTop = atYBeginning
        onVisibleChanged: if (visible) Qt.callLater(list.holdTop) // qmllint disable
        // qmllint disable unqualified
        function holdTop() { if (keepsTop) positionViewAtBeginning() }

        header: Column {
            width: list.width
            spacing: 10
            bottomPadding: 8
            onHeightChanged: Qt.callLater(list.holdTop)

            Flickable {
                id: chipRow
                objectName: "chipRow"
                readonly property real inset: Math.max(root.sideSpace, 12)
                // Flickable does not mirror: right to left, the row starts at the right end of
                // its content, and the view starts there too.
                readonly property bool mirrored: LayoutMirroring.enabled
                readonly property real extent: Math.max(0, contentWidth - width)
                // How far the user has scrolled from the row's start; the view is placed from
                // it whenever the row or the view changes width (Flickable has clamped
                // contentX by then).
                property real fromStart: 0
                function place() {
                    const scrolled = Math.min(fromStart, extent)
                    contentX = mirrored ? extent - scrolled : scrolled
                }
                function scrollTo(x) {
                    contentX = Math.max(0, Math.min(extent, x))
                    fromStart = mirrored ? extent - contentX : contentX
                }
                width: parent.width
                height: 56
                contentWidth: Math.max(width, chips.implicitWidth + 2 * inset)
                clip: true
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                onExtentChanged: place()
                onMirroredChanged: {
                    fromStart = 0
                    place()
                }
                Component.onCompleted: place()
                onContentXChanged: if (moving) fromStart = mirrored ? extent - contentX : contentX
                MouseArea {
                    // The wheel scrolls the row sideways, not the page; rolling towards the
                    // user moves towards the row's end, also right to left.
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    onWheel: wheel => {
                        if (chipRow.extent <= 0) { wheel.accepted = false; return }
                        const delta = wheel.angleDelta.y !== 0 ? wheel.angleDelta.y : wheel.angleDelta.x
                        chipRow.scrollTo(chipRow.contentX + (chipRow.mirrored ? delta : -delta))
                        wheel.accepted = true
                    }
                }
                Row {
                    id: chips
                    x: chipRow.mirrored ? chipRow.contentWidth - chipRow.inset - width : chipRow.inset
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    RecentChip {
                        objectName: "chipAll"
                        visible: root.pageModel.showAllChip
                        label: root.pageModel.hasDeviceChips ? root.texts["transfers.allDevices"]
                                                             : root.texts["browser.all"]
                        chosen: root.pageModel.filterIndex === -1
                        onClicked: root.pageModel.selectDeviceFilter(-1)
                    }
                    Repeater {
                        model: root.pageModel.chips
                        delegate: RecentChip {
                            required property var modelData
                            required property int index
                            objectName: "chip" + index
                            label: modelData.name
                            fullLabel: modelData.fullName
                            glyph: DeviceGlyphs.icon(modelData.deviceType)
                            chosen: modelData.chosen
                            onClicked: root.pageModel.selectDeviceFilter(index)
                        }
                    }
                    RecentChip {
                        objectName: "selectButton"
                        label: root.texts["common.select"]
                        chosen: false
                        enabled: root.pageModel.canSelect
                        opacity: enabled ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 350 } }
                        onClicked: root.pageModel.enterSelection("")
                    }
                }
            }

            Repeater {
                model: root.pageModel.transfers
                delegate: IncomingTransferCard {
                    required property string key
                    objectName: "incomingCard_" + key
                    x: root.cardLayout ? root.padding.left : 6
                    width: list.width - (root.cardLayout ? root.padding.left + root.padding.right : 12)
                    onTapped: root.pageModel.cancelIncomingTransfer(key)
                }
            }
        }

        delegate: RecentHistoryRow {
            // A row waiting in the view's pool is only culled, not hidden: screen readers
            // would still read it among the rows shown.
            ListView.onPooled: visible = false
            ListView.onReused: visible = true
            x: root.sideSpace
            width: list.width - 2 * root.sideSpace
            rounded: root.cardLayout
            selecting: root.pageModel.selecting
            onDetailsRequested: root.showDetails(key)
            onOpenFolderRequested: root.pageModel.openEntryFolder(key)
            onDeleteRequested: root.pageModel.deleteEntry(key)
            onToggleRequested: root.pageModel.toggle(key)
            onLongPressed: root.pageModel.longPress(key)
        }

        // Room at the end for what floats over the list's bottom (the selection bar while
        // selecting, else the clear-history button), so that the last row scrolls clear of it.
        bottomMargin: 88
    }

    Column {
        objectName: "recentEmpty"
        visible: root.pageModel.emptyShown
        anchors.centerIn: parent
        anchors.verticalCenterOffset: 28
        spacing: 8
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: RecentGlyphs.empty
            font.family: Icons.fontFamily
            font.pixelSize: 128
            color: Theme.outline
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.texts["transfers.noHistoryYet"]
            textFormat: Text.PlainText
            font: Theme.titleMedium
            color: Theme.outline
        }
    }

    Rectangle {
        id: selectionBar
        objectName: "recentSelectionBar"
        readonly property bool shown: root.pageModel.selecting
        width: Math.min(500, root.width - 24)
        height: 56
        radius: 28
        anchors.horizontalCenter: parent.horizontalCenter
        y: root.height - height - 16 + (shown ? 0 : 24)
        opacity: shown ? 1 : 0
        visible: opacity > 0
        enabled: shown
        color: Theme.primary
        Behavior on opacity { NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }
        Behavior on y { NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }
        Accessible.role: Accessible.ToolBar
        Accessible.name: root.texts["common.selectLowercase"]

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            IconButton {
                objectName: "selectionClose"
                glyph: RecentGlyphs.close
                label: root.texts["common.cancel"]
                color: Theme.onPrimary
                onClicked: root.pageModel.exitSelectionMode()
            }
            Label {
                objectName: "selectionCount"
                Layout.fillWidth: true
                text: root.pageModel.selectedCount
                font: Theme.titleMedium
                color: Theme.onPrimary
                // A bare number has no direction of its own: set, so that it is mirrored
                // beside the close button right to left.
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
            }
            IconButton {
                objectName: "selectionDelete"
                glyph: RecentGlyphs.deleteEntry
                label: root.texts["common.delete"]
                color: Theme.onPrimary
                enabled: root.pageModel.selectedCount > 0
                onClicked: root.pageModel.deleteSelected()
            }
            IconButton {
                id: selectionMenuButton
                objectName: "selectionMenu"
                glyph: RecentGlyphs.selectionMenu
                label: root.texts["common.menu"]
                color: Theme.onPrimary
                onClicked: selectionMenu.popup(this, 0, -selectionMenu.implicitHeight)
            }
        }
        Menu {
            id: selectionMenu
            readonly property ModalLayerWatch modality: ModalLayerWatch { popup: selectionMenu; focusFirst: false }
            MenuItem {
                id: selectAllEntry
                objectName: "selectAll"
                background: MenuEntryBackground { entry: selectAllEntry }
                text: root.texts["common.selectAll"]
                enabled: root.pageModel.selectedCount < root.pageModel.totalCount
                Accessible.onPressAction: if (enabled) triggered()
                onTriggered: root.pageModel.selectAll()
            }
            MenuItem {
                id: invertEntry
                objectName: "invertSelection"
                background: MenuEntryBackground { entry: invertEntry }
                text: root.texts["browser.invertSelection"]
                Accessible.onPressAction: triggered()
                onTriggered: root.pageModel.invertSelection()
            }
        }
    }
}
