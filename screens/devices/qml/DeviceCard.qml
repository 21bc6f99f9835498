// Not a bound component: its title and subtitle components are made by the tinted card's
// loaders, in another module's context, which Qt 6.4 refuses for a bound one.
// qmllint disable unqualified
import QtQuick
import Quorvane.Screens.Devices
import Quorvane.Screens.Common
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.Theme

// The card of one device: its name (" *" after it when not paired), a subtitle of short
// texts side by side (model or type, then address), the type's icon and a faint watermark.
// A busy card shows a spinner and ignores taps. Its accessible name is the title as shown.
Item {
    id: root
    property string title
    property bool unpaired: false
    property var subtitles: []
    property int deviceType: DeviceGlyphs.unknownType
    property bool busy: false
    property bool tappable: true
    readonly property string shownTitle: unpaired ? title + " *" : title
    readonly property alias card: card
    signal tapped()

    implicitWidth: card.implicitWidth + 32
    implicitHeight: card.implicitHeight + 10

    TintedCard {
        id: card
        objectName: "deviceCard"
        x: 16
        width: root.width - 32
        height: root.height - 10
        title: root.shownTitle
        subtitle: root.subtitles.join(" · ")
        titleFont: Theme.cardTitle
        leadingIcon: DeviceGlyphs.icon(root.deviceType)
        watermarkIcon: DeviceGlyphs.icon(root.deviceType)
        tint: root.unpaired ? DeviceGlyphs.unpairedTint : DeviceGlyphs.pairedTint
        tappable: root.tappable && !root.busy
        trailing: root.busy ? spinner : null
        titleItem: Component {
            Label {
                text: root.shownTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.cardTitle.family
                font.pixelSize: 28
                color: Theme.onSurface
                horizontalAlignment: Text.AlignLeft
            }
        }
        subtitleItem: Component {
            Flow {
                spacing: 10
                Repeater {
                    model: root.subtitles
                    Label {
                        required property string modelData
                        text: modelData
                        textFormat: Text.PlainText
                        font: Theme.bodyMedium
                        color: Theme.onSurfaceVariant
                    }
                }
            }
        }
        onClicked: if (!root.busy) root.tapped()
    }

    Component {
        id: spinner
        Item {
            // 22 px with 12 px around it.
            implicitWidth: 46
            implicitHeight: 46
            BusyIndicator {
                anchors.centerIn: parent
                width: 22
                height: 22
                padding: 0
                running: true
                Material.accent: Theme.primary
            }
        }
    }
}
