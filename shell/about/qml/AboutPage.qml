pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// Which product and version runs, who makes it, and where its terms, privacy policy and
// licences are. As the about tab (standalone false) or a page of its own with a back button.
Page {
    id: root
    objectName: standalone ? "aboutPage" : "aboutTab"
    property bool standalone: false
    signal closeRequested()
    signal licensesRequested()

    readonly property var texts: App.texts.texts
    readonly property var bounds: Theme.contentBounds(width)
    readonly property var pagePadding: standalone ? Theme.pageContentPadding(bounds, 16)
                                              : Theme.pageContentPadding(bounds, 0, 16, 16)

    Accessible.role: Accessible.Pane
    Accessible.name: texts["common.about"]
    background: Item {
        Rectangle { anchors.fill: parent; color: Theme.surface; visible: root.standalone }
        GradientBackground { anchors.fill: parent; visible: root.standalone }
    }

    header: ToolBar {
        visible: root.standalone
        height: visible ? 56 : 0
        background: GradientBarBackground { pageWidth: root.width; pageHeight: root.height }
        IconButton {
            objectName: "backButton"
            anchors.verticalCenter: parent.verticalCenter
            glyph: Icons.back
            mirrorInRightToLeft: true
            label: root.texts["common.back"]
            onClicked: root.closeRequested()
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight + root.pagePadding.top + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: root.pagePadding.left
            y: root.pagePadding.top
            width: scroller.width - root.pagePadding.left - root.pagePadding.right
            spacing: 0

            Image {
                objectName: "appIcon"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 256
                Layout.preferredHeight: 256
                fillMode: Image.PreserveAspectFit
                source: AboutInfo.iconFor(Screen.devicePixelRatio)
                sourceSize.width: 256 * Screen.devicePixelRatio
                Accessible.role: Accessible.Graphic
                Accessible.name: "Quorvane"
            }
            Label {
                Layout.topMargin: 16
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Quorvane"
                textFormat: Text.PlainText
                font: Theme.headlineLarge
                color: Theme.onSurface
                Accessible.role: Accessible.Heading
            }
            Label {
                objectName: "versionLine"
                Layout.topMargin: 16
                Layout.fillWidth: true
                visible: App.version !== ""
                horizontalAlignment: Text.AlignHCenter
                text: App.texts.format("common.versionLabel", { appVersion: App.version })
                textFormat: Text.PlainText
                font: Theme.bodyLarge
                color: Theme.onSurfaceVariant
            }
            AppButton {
                objectName: "makerLink"
                Layout.topMargin: 8
                Layout.alignment: Qt.AlignHCenter
                text: AboutInfo.makerUrl.replace("https://", "")
                onClicked: App.openUrl(AboutInfo.makerUrl)
            }
            StyledText {
                objectName: "aboutDescriptionText"
                Layout.topMargin: 8
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                textStyle: Theme.bodyTextStyle
                text: root.texts["common.aboutDescription"]
            }
            StyledText {
                objectName: "supportedPlatformsText"
                Layout.topMargin: 8
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                textStyle: Theme.bodyTextStyle
                text: root.texts["common.supportedPlatforms"]
            }
            Flow {
                Layout.topMargin: 8
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: column.width
                spacing: 4
                AppButton {
                    objectName: "licensesLink"
                    text: root.texts["common.licenses"]
                    onClicked: root.standalone ? root.licensesRequested() : licenses.open()
                }
                AppButton {
                    objectName: "termsLink"
                    text: root.texts["common.termsOfUse"]
                    onClicked: App.openUrl(AboutInfo.termsUrl)
                }
                AppButton {
                    objectName: "privacyLink"
                    text: root.texts["common.privacyPolicy"]
                    onClicked: App.openUrl(AboutInfo.privacyUrl)
                }
            }
            Label {
                Layout.topMargin: 8
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: AboutInfo.notice()
                textFormat: Text.PlainText
                font: Theme.bodySmall
                color: Theme.onSurfaceVariant
            }
        }
    }

    // As a tab, the licences open over the whole window: a Dialog without its header and
    // footer, so that screen readers see a dialog named as the page it shows.
    Dialog {
        id: licenses
        parent: Overlay.overlay
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: 0
        topPadding: 0
        bottomPadding: 0
        header: null
        footer: null
        title: root.texts["common.licenses"]
        modal: true
        focus: true
        readonly property ModalLayerWatch modality: ModalLayerWatch { popup: licenses }
        LicensesPage { anchors.fill: parent; onCloseRequested: licenses.close() }
    }
}
