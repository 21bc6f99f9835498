pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Theme
import Quorvane.Screens.Common
import Quorvane.Screens.Devices
import Quorvane.Screens.Transfers

// The summary of one running transfer session: files counted, percentage, a bar, the time left
// and the sizes. It shows what its user gives it; a tap runs the user's action (`tapped`).
TintedCard {
    id: card
    // The peer's `DeviceType` (its enumeration value) chooses the leading icon.
    required property int deviceType
    required property TransferProgressView progress

    // The rows' texts: the small label style at the regular weight.
    readonly property font rowFont: Qt.font({
        family: Theme.labelSmall.family,
        pixelSize: Theme.labelSmall.pixelSize,
        letterSpacing: Theme.labelSmall.letterSpacing,
        weight: Font.Normal
    })

    leadingIcon: DeviceGlyphs.icon(deviceType)
    Accessible.description: joined([progress.counterText, progress.percentText,
                                    progress.timeLeftText, progress.sizesText])

    function joined(parts: list<string>): string {
        let text = ""
        for (const part of parts) {
            if (part !== "") text = text === "" ? part : text + ", " + part
        }
        return text
    }

    signal tapped()
    onClicked: tapped()

    // The card's own rows in place of the tinted card's title and subtitle.
    contentItem: RowLayout {
        spacing: 16
        Text {
            Layout.alignment: Qt.AlignVCenter
            Layout.leftMargin: 4
            text: card.leadingIcon
            font.family: Icons.fontFamily
            font.pixelSize: 32
            color: Theme.onSurface
            Accessible.ignored: true
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Label {
                    Layout.fillWidth: true
                    text: card.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: card.titleFont
                    color: Theme.onSurface
                    horizontalAlignment: Text.AlignLeft
                }
                Text {
                    text: Icons.cancel
                    font.family: Icons.fontFamily
                    font.pixelSize: 20
                    color: Theme.mutedOnSurface
                    Accessible.ignored: true
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 5
                Label {
                    Layout.fillWidth: true
                    text: card.progress.counterText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: card.rowFont
                    color: Theme.mutedOnSurface
                    horizontalAlignment: Text.AlignLeft
                }
                Label {
                    text: card.progress.percentText
                    font: card.rowFont
                    color: Theme.mutedOnSurface
                }
            }
            RoundedProgressBar {
                Layout.fillWidth: true
                Layout.topMargin: 3
                Layout.bottomMargin: 2
                value: card.progress.fraction
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 5
                Label {
                    Layout.fillWidth: true
                    text: card.progress.timeLeftText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: card.rowFont
                    color: Theme.mutedOnSurface
                    horizontalAlignment: Text.AlignLeft
                    // An estimate appearing or going away fades over 250 ms.
                    opacity: text === "" ? 0 : 1
                    Behavior on opacity {
                        NumberAnimation { duration: 250 }
                    }
                }
                Label {
                    text: card.progress.sizesText
                    font: card.rowFont
                    color: Theme.mutedOnSurface
                }
            }
        }
    }
}
