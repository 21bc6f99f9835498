pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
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
    Component.onCompleted: Qt.callLater(() => ScreenReader.announce(root.title + ". " + root.texts["settings.shareFirstFolder"]))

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

        Column {
            width: scroll.availableWidth
            leftPadding: root.bounds.leftMargin + 16
            rightPadding: root.bounds.rightMargin + 16
            topPadding: 16
            bottomPadding: root.metrics.barHeight + root.metrics.bottomPadding + 16
            spacing: 16

            Text {
                width: parent.width - parent.leftPadding - parent.rightPadding
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.texts["settings.shareFirstFolder"]
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font: Theme.bodyLarge
                color: Theme.onSurface
            }
            // At the leading edge, which mirroring moves to the right.
            Text {
                width: parent.width - parent.leftPadding - parent.rightPadding
                horizontalAlignment: Text.AlignLeft
                text: root.texts["settings.sharedFolders"]
                font: Theme.titleMedium
                color: Theme.primary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Loader {
                objectName: "sharedFoldersCardSlot"
                width: parent.width - parent.leftPadding - parent.rightPadding
                sourceComponent: root.sharedFoldersCard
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
