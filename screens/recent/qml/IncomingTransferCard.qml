import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Screens.Devices
import Quorvane.Screens.Recent
import Quorvane.Shell
import Quorvane.Theme

// Without the bound-components pragma: the card instantiates its pieces in its own scope.
// One upload that a peer is sending to this computer: files done of all, the percentage, a
// bar and the bytes. A tap asks whether to cancel it.
TintedCard {
    id: root
    required property string peerName
    required property int deviceType
    required property real totalBytes
    required property real doneBytes
    required property int fileCount
    required property int finishedCount
    required property int activeCount
    required property string currentName
    required property real fraction
    readonly property var texts: App.texts.texts

    title: peerName
    leadingIcon: DeviceGlyphs.icon(deviceType)
    watermarkIcon: RecentGlyphs.receiving
    titleFont: Theme.titleMedium
    Accessible.description: counter.text + " " + percent.text

    trailing: Component {
        Text {
            text: RecentGlyphs.cancel
            font.family: Icons.fontFamily
            font.pixelSize: 20
            color: Theme.onSurfaceVariant
        }
    }
    subtitleItem: Component {
        ColumnLayout {
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                spacing: 5
                Label {
                    id: counterLabel
                    Layout.fillWidth: true
                    text: counter.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.labelSmall
                    color: Theme.onSurfaceVariant
                }
                Label {
                    text: percent.text
                    font: Theme.labelSmall
                    color: Theme.onSurfaceVariant
                }
            }
            RoundedProgressBar {
                Layout.fillWidth: true
                Layout.topMargin: 3
                Layout.bottomMargin: 2
                value: root.fraction
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                // Reading the texts makes the line follow a change of language.
                text: root.texts && root.fileCount > 0 ? App.texts.format("common.countOf", {
                        current: RecentFormat.byteSize(root.doneBytes),
                        total: RecentFormat.byteSize(root.totalBytes) }) : ""
                font: Theme.labelSmall
                color: Theme.onSurfaceVariant
            }
        }
    }

    QtObject {
        id: counter
        readonly property string text: !root.texts || root.fileCount < 1 ? ""
            : root.fileCount === 1 ? root.currentName
            : App.texts.format("transfers.receivingFiles", {
                current: Math.min(root.finishedCount + root.activeCount, root.fileCount),
                total: root.fileCount })
    }
    QtObject {
        id: percent
        readonly property string text: root.texts && root.fileCount > 0
            ? App.texts.format("browser.percent", { percent: Math.round(100 * root.fraction) }) : ""
    }
}
