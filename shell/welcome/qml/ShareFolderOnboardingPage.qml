pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// Asks for a first shared folder: the shared-folders card of the settings, and a button that
// goes on once some folder is shared. However it goes (its close button, its button, Escape),
// it emits `finished` once.
Page {
    id: root
    objectName: "shareFolderPage"
    property WelcomeGate gate: App.state.welcome
    // Without one the top bar shows the product name.
    property string pageTitle: ""
    // The settings' shared-folders card, in the form whose rows have no tap action.
    property Component sharedFoldersCard: null
    signal closeRequested()
    signal finished()

    readonly property var texts: App.texts.texts
    readonly property var bounds: Theme.contentBounds(width)
    readonly property var metrics: Theme.bottomBarMetrics()
    property bool finishedOnce: false
    function finish() {
        if (finishedOnce)
            return
        finishedOnce = true
        finished()
    }
    StackView.onRemoved: finish()
    Component.onDestruction: finish()

    background: Rectangle { color: Theme.surface }
    // The page's name for screen readers; its explanation is said as it opens.
    title: root.pageTitle !== "" ? root.pageTitle : "Quorvane"
    // Runs `task` once the current event is handled.
    function later(task) {
        Qt.callLater(task) // qmllint disable
    }
    Component.onCompleted: root.later(() => ScreenReader.announce(root.title + ". " + root.texts["settings.shareFirstFolder"]))

    GradientBackground { anchors.fill: parent }

    header: Item {
        height: 56
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: Icons.welcomeSharing
                font.family: Icons.fontFamily
                font.pixelSize: 24
                color: Theme.primary
                Accessible.ignored: true
            }
            Text {
                objectName: "shareFolderTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: root.pageTitle !== "" ? root.pageTitle : "Quorvane"
                textFormat: Text.PlainText
                font: Theme.titleLarge
                color: Theme.onSurface
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        CloseRouteButton {
            objectName: "shareFolderClose"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            onClicked: root.closeRequested()
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: content.height

        // A centred column filling at least the window, with equal space around its items
        // (half of it at the ends) and at least 16 between them.
        Item {
            id: content
            readonly property real topPadding: 16
            readonly property real bottomPadding: root.metrics.barHeight + root.metrics.bottomPadding + 16
            readonly property real itemsHeight: explanation.implicitHeight + section.implicitHeight
            // From the view's own size: its available size follows the content's (a scroll
            // bar comes and goes with it), and the wrapped texts' height would loop through it.
            readonly property real around: Math.max(0, (scroll.height - topPadding
                                                        - bottomPadding - itemsHeight) / 2)
            width: scroll.width
            height: Math.max(scroll.height,
                             topPadding + itemsHeight + Math.max(16, around) + bottomPadding)

            Column {
                objectName: "shareFolderColumn"
                x: root.bounds.leftMargin + 16
                y: content.topPadding + (content.around >= 16 ? content.around / 2 : 0)
                width: content.width - root.bounds.leftMargin - root.bounds.rightMargin - 32
                spacing: Math.max(16, content.around)

                StyledText {
                    id: explanation
                    objectName: "shareFolderExplanation"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: root.texts["settings.shareFirstFolder"]
                    textStyle: Theme.bodyTextStyle
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                // The settings' own titled card, as the settings page shows it.
                SettingsSection {
                    id: section
                    width: parent.width
                    title: root.texts["settings.sharedFolders"]
                    Loader {
                        objectName: "sharedFoldersCardSlot"
                        Layout.fillWidth: true
                        sourceComponent: root.sharedFoldersCard
                    }
                }
            }
        }
    }

    PageBottomBar {
        objectName: "shareFolderDone"
        color: Qt.alpha(Theme.surface, (Theme.dark ? 234 : 243) / 255)
        hasAction: root.gate.hasSharedFolder
        text: root.texts["common.confirm"]
        onPressed: root.closeRequested()
    }
}
