pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Screens.Devices
import Quorvane.Shell
import Quorvane.Theme

// Where a history item lies, with which device, when and what was done. Tapping the location
// closes the sheet with "openFolder"; dismissing it gives undefined.
AppDialog {
    id: root
    objectName: "recentDetailsSheet"
    // RecentPageModel.entryDetails of the entry.
    required property var details
    readonly property var texts: App.texts.texts

    heading: ""
    title: details.fileName ?? ""
    height: Math.min(card.implicitHeight, parent.height)
    readonly property Item card: contentItem

    MarqueeText {
        objectName: "detailsHeading"
        Layout.fillWidth: true
        Layout.leftMargin: 2
        Layout.rightMargin: 2
        text: root.details.fileName ?? ""
        font: Theme.headlineSmall
        color: Theme.onSurface
        fadeColor: Theme.surfaceContainerLow
        Accessible.role: Accessible.Heading
    }

    Item { implicitHeight: 16 }

    component DetailRow: ItemDelegate {
        id: row
        property string glyph
        property string value
        property color tone: Theme.onSurface
        property bool tappable: false
        Layout.fillWidth: true
        enabled: true
        focusPolicy: tappable ? Qt.StrongFocus : Qt.NoFocus
        hoverEnabled: tappable
        topPadding: 6
        bottomPadding: 6
        Accessible.role: tappable ? Accessible.Button : Accessible.StaticText
        Accessible.name: value
        Accessible.onPressAction: if (tappable) clicked()
        Keys.onReturnPressed: if (tappable) clicked()
        Keys.onEnterPressed: if (tappable) clicked()
        contentItem: RowLayout {
            spacing: 16
            Text {
                text: row.glyph
                font.family: Icons.fontFamily
                font.pixelSize: 28
                color: row.tone
            }
            Label {
                Layout.fillWidth: true
                // Beside the icon, also for a value written the other way (mirrored).
                horizontalAlignment: Text.AlignLeft
                text: row.value
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodyLarge
                color: row.tone
            }
        }
    }

    DetailRow {
        objectName: "detailsLocation"
        glyph: RecentGlyphs.openFolder
        value: root.details.location ?? ""
        tone: Theme.primary
        tappable: true
        onClicked: root.answer("openFolder")
    }
    DetailRow {
        objectName: "detailsDevice"
        glyph: DeviceGlyphs.icon(root.details.deviceType ?? -1)
        value: root.details.deviceName ?? ""
    }
    DetailRow {
        objectName: "detailsTime"
        glyph: RecentGlyphs.time
        value: root.details.time ?? ""
    }
    DetailRow {
        objectName: "detailsAction"
        glyph: RecentGlyphs.action(root.details.action ?? 0)
        value: root.details.actionLine ?? ""
    }
}
