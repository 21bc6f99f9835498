pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.Screens.Browser
import Quorvane.Screens.Common
import Quorvane.Screens.Devices
import Quorvane.Screens.Pairing
import Quorvane.Screens.Recent
import Quorvane.Screens.Settings
import Quorvane.Screens.Transfers
import Quorvane.Shell
import Quorvane.Theme

// The home page: five tabs whose pages stay alive side by side. Below 700 wide: an app bar
// with the menu, a drawer with every tab, and a bottom bar with the first three; settings and
// about are pushed as pages of their own. From 700 up: a side panel with all five.
Page {
    id: root
    objectName: "homeShell"
    signal pushPageRequested(string page)
    // The height of what covers the window's bottom edge (the snack bar): the floating action
    // button stays above it.
    property real bottomOverlay: 0
    // The bottom navigation bar's height (none in the wide layout): the snack bar sits above it.
    readonly property real bottomBarHeight: root.footer ? root.footer.height : 0
    // A page of a screen pushed over the home page: its component and initial properties.
    signal pushComponentRequested(Component component, var properties)
    // The same, for a page a former window showed: there at once, with no transition.
    signal remakeComponentRequested(Component component, var properties)
    // The cores its screens are handed.
    required property DevicesCore devicesCore
    required property RecentCore recentCore
    required property PairedDevicesController pairedDevices
    required property SettingsCore settingsCore
    required property WelcomeGate welcomeGate

    readonly property var texts: App.texts.texts
    readonly property var tabs: [
        { name: texts["browser.browse"], icon: Icons.browse, selectedIcon: Icons.browseSelected },
        { name: texts["transfers.recents"], icon: Icons.recent, selectedIcon: Icons.recentSelected },
        { name: texts["devices.devicesLabel"], icon: Icons.devices, selectedIcon: Icons.devicesSelected },
        { name: texts["settings.title"], icon: Icons.settings, selectedIcon: Icons.settingsSelected },
        { name: texts["common.about"], icon: Icons.about, selectedIcon: Icons.aboutSelected }
    ]

    HomeLayout {
        id: layout
        width: root.width
        initialised: App.state.initialised
        serverRunning: App.serverRunning
        onTabSelected: index => App.selectHomeTab(index)
        onPushPageRequested: page => root.pushPageRequested(page)
        onCloseDrawerRequested: drawer.close()
        onRestartServerRequested: restartQuestion.createObject(root, { visible: true })
    }
    property alias layout: layout
    // A chosen tab is said: the focus stays on its destination, whose state alone a screen
    // reader does not read out.
    Connections {
        target: layout
        function onCurrentTabChanged() { ScreenReader.announce(root.tabs[layout.currentTab].name) }
    }

    // Tab follows the order of the page's children: setting the bottom bar again puts it
    // after the page, so that Tab goes app bar, page, bottom bar.
    Component.onCompleted: {
        const bar = footer
        footer = null
        footer = bar
    }

    Component {
        id: restartQuestion
        MessageDialog {
            isError: true
            heading: root.texts["network.serverFailure"]
            subtitle: root.texts["network.serverFailureExplanation"]
            buttonLabel: root.texts["network.restartServer"]
            onFinished: result => {
                if (result === true) App.restartServer()
                destroy(500)
            }
        }
    }

    background: Rectangle {
        color: Theme.surface
        GradientBackground { anchors.fill: parent }
    }

    // ---- narrow: app bar, drawer, bottom bar ----
    header: ToolBar {
        id: appBar
        visible: layout.narrow
        height: visible ? 56 : 0
        background: GradientBarBackground { pageWidth: root.width; pageHeight: root.height }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            IconButton {
                objectName: "menuButton"
                glyph: Icons.menu
                label: root.texts["common.menu"]
                onClicked: drawer.open()
            }
            Label {
                objectName: "appBarTitle"
                Layout.fillWidth: true
                text: root.tabs[layout.currentTab].name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.titleLarge
                color: Theme.onSurface
                Accessible.role: Accessible.Heading
            }
            IconButton {
                objectName: layout.restartOffered ? "restartButton" : "settingsButton"
                glyph: layout.restartOffered ? Icons.restart : Icons.settings
                color: layout.restartOffered ? Theme.error : Theme.onSurfaceVariant
                label: layout.restartOffered ? root.texts["network.restartServer"] : root.tabs[3].name
                onClicked: layout.restartOffered ? layout.handleHomeNavigation(5, false)
                                                 : root.pushPageRequested("settings")
            }
        }
    }

    Drawer {
        id: drawer
        objectName: "drawer"
        edge: root.LayoutMirroring.enabled ? Qt.RightEdge : Qt.LeftEdge
        width: Math.min(root.width * 0.85, 360)
        height: root.height
        interactive: layout.narrow
        Material.background: Theme.surfaceContainerLow
        // Modal: the page behind is out of the focus chain and the accessibility tree while
        // it shows, and the keyboard goes to its first destination.
        property Item focusBefore: null
        onAboutToShow: {
            drawer.focusBefore = ModalLayers.focusedItemOf(root)
            ModalLayers.setShown(drawer, true)
        }
        onOpened: ScreenReader.focusFirstIn(drawerList)
        onClosed: {
            ModalLayers.setShown(drawer, false)
            const before = drawer.focusBefore
            Qt.callLater(() => ScreenReader.giveFocusBack(before, root))
        }
        Component.onDestruction: ModalLayers.setShown(drawer, false)

        ColumnLayout {
            id: drawerList
            anchors.fill: parent
            spacing: 0
            Label {
                Layout.leftMargin: 28
                Layout.topMargin: 32
                Layout.bottomMargin: 16
                text: "Quorvane"
                textFormat: Text.PlainText
                font: Theme.headlineSmall
                color: Theme.onSurface
            }
            NavigationList {
                Layout.fillWidth: true
                accessibleName: root.texts["common.menu"]
                tabs: root.tabs
                currentTab: layout.currentTab
                onPicked: index => layout.handleHomeNavigation(index, true)
            }
            Item { Layout.fillHeight: true }
        }
    }

    footer: Item {
        visible: layout.narrow
        height: visible ? 80 : 0
        GradientBarBackground {
            anchors.fill: parent
            pageWidth: root.width
            pageHeight: root.height
            offsetY: root.height - 80
        }
        RowLayout {
            anchors.fill: parent
            spacing: 0
            Accessible.role: Accessible.PageTabList
            Accessible.name: root.texts["common.navigationBar"]
            Repeater {
                model: 3
                // Tab buttons, so that screen readers see tabs (Qt 6.4 controls ignore a role
                // set from QML).
                delegate: TabButton {
                    id: destination
                    required property int index
                    readonly property bool selected: layout.bottomIndex === index
                    objectName: "bottomDestination" + index
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    focusPolicy: Qt.StrongFocus
                    checkable: false
                    Accessible.name: root.tabs[index].name
                    Accessible.selectable: true
                    Accessible.selected: selected
                    Accessible.onPressAction: clicked()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: layout.setHomeTab(index)
                    contentItem: ColumnLayout {
                        spacing: 4
                        Rectangle {
                            Layout.alignment: Qt.AlignHCenter
                            implicitWidth: 64
                            implicitHeight: 32
                            radius: 16
                            color: destination.selected ? Theme.secondaryContainer : "transparent"
                            border.width: destination.visualFocus ? 2 : 0
                            border.color: Theme.primary
                            Text {
                                anchors.centerIn: parent
                                text: destination.selected ? root.tabs[destination.index].selectedIcon
                                                           : root.tabs[destination.index].icon
                                font.family: Icons.fontFamily
                                font.pixelSize: 24
                                color: destination.selected ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
                            }
                        }
                        Label {
                            Layout.alignment: Qt.AlignHCenter
                            Layout.maximumWidth: destination.width - 8
                            elide: Text.ElideRight
                            text: root.tabs[destination.index].name
                            textFormat: Text.PlainText
                            font: Theme.labelMedium
                            color: destination.selected ? Theme.onSurface : Theme.onSurfaceVariant
                        }
                    }
                }
            }
        }
    }

    // ---- both: side panel (wide) and the page area ----
    RowLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            id: sidePanel
            objectName: "sidePanel"
            visible: !layout.narrow
            Layout.preferredWidth: 220
            Layout.fillHeight: true
            // No background of its own: the page's gradient already covers the whole window
            // behind it, and painting it a second time here left a seam at the panel's edge.
            Flickable {
                anchors.fill: parent
                contentHeight: panelList.implicitHeight + 12
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                NavigationList {
                    id: panelList
                    y: 12
                    width: parent.width
                    accessibleName: root.texts["common.navigationBar"]
                    tabs: root.tabs
                    currentTab: layout.currentTab
                    restartOffered: layout.restartOffered
                    restartLabel: root.texts["network.restartServer"]
                    onPicked: index => layout.handleHomeNavigation(index, false)
                }
            }
            Rectangle {
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.right: parent.right
                width: 1
                color: Theme.outlineVariant
                opacity: 0.5
            }
        }

        StackLayout {
            id: pages
            objectName: "pageArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: layout.currentTab
            DevicesPage {
                id: browsePage
                objectName: "browsePage"
                core: root.devicesCore
                welcome: root.welcomeGate
                onBrowserRequested: device => root.pushComponentRequested(deviceBrowserPage,
                    { device: device, listModel: browsePage.pageModel })
            }
            RecentPage {
                id: recentPage
                objectName: "recentPage"
                core: root.recentCore
                devicesCore: root.devicesCore
                currentTab: layout.currentTab
                onShowBrowseTabRequested: layout.setHomeTab(0)
                // The device's browser already opens at the entry's folder (rootId, folderPath).
                onBrowserRequested: (device, rootId, folderPath) =>
                    root.pushComponentRequested(deviceBrowserPage, { device: device })
            }
            PairedDevicesPage { objectName: "devicesPage"; controller: root.pairedDevices }
            SettingsPage { core: root.settingsCore; standalone: false }
            AboutPage { objectName: "aboutTab"; standalone: false }
        }
    }

    // The browser page of a device a former window showed, made again at once.
    function reopenBrowser(device) {
        browsePage.pageModel.adoptBrowser(device)
        root.remakeComponentRequested(deviceBrowserPage, { device: device, listModel: browsePage.pageModel })
    }

    // The browser's settings, shared by every browser page and the quick options.
    readonly property BrowserSettings browserSettings: root.settingsCore.browserSettings as BrowserSettings
    Component {
        id: deviceBrowserPage
        RemoteBrowserPage {
            id: shownBrowser
            // A window made again makes this page again over the same device.
            readonly property string restoreKind: "browser"
            // The opened device and the list that opened it, told when the page is gone.
            property OpenedDeviceHandle device
            property DevicesPageModel listModel
            session: device ? device.browser : null
            settings: root.browserSettings
            // Released once the page is gone: the handle owns the session that the page's
            // bindings read until then.
            Component.onDestruction: if (listModel && device) listModel.browserClosed(device.key)
            // The page's uploads: their panel is pushed over the page.
            uploads: BrowserUploads {
                session: shownBrowser.session
                settings: root.browserSettings
                onPanelOpened: panel => root.pushComponentRequested(uploadsPanelPage, { panel: panel })
            }
        }
    }
    Component {
        id: uploadsPanelPage
        UploadsPanel {
            id: shownPanel
            // The panel ends with its page: its files are released once the page is gone.
            Component.onCompleted: shownPanel.panel.keepWith(shownPanel)
        }
    }
    Component {
        id: browserOptionsDialog
        BrowserOptionsDialog {
            settings: root.browserSettings
            onClosed: destroy()
        }
    }
    PairDialogs { id: pairDialogs; core: root.devicesCore }

    AppButton {
        id: fab
        objectName: "fab"
        // Only actions that are wired are shown; the others stay hidden until their pages
        // handle them.
        readonly property bool wired: layout.fabAction === "pairDevice" || layout.fabAction === "options"
                                      || (layout.fabAction === "clearHistory" && !recentPage.pageModel.selecting)
        visible: fab.wired
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        anchors.bottomMargin: 16 + root.bottomOverlay
        kind: AppButton.Floating
        glyph: layout.fabAction === "options" ? Icons.browserOptions
            : layout.fabAction === "clearHistory" ? Icons.clearHistory : Icons.add
        label: layout.fabAction === "options" ? root.texts["browser.quickOptions"]
            : layout.fabAction === "clearHistory" ? root.texts["transfers.clearHistory"]
            : root.texts["devices.pairTrustedDevices"]
        onClicked: {
            if (layout.fabAction === "pairDevice")
                pairDialogs.openPairDevice()
            else if (layout.fabAction === "options")
                (browserOptionsDialog.createObject(root) as T.Popup).open()
            else if (layout.fabAction === "clearHistory")
                recentPage.pageModel.clearHistoryAction()
        }
    }
}
