// Not a bound component: its title and subtitle components are made by the tinted card's
// loaders, in another module's context, which Qt 6.4 refuses for a bound one.
// qmllint disable unqualified
import QtQuick
import Quorvane.Screens.Devices
import Quorvane.Screens.Common
import QtQuick.Controls
import Quorvane.Shell
import Quorvane.Theme

// The skeleton of a device card, shown while nothing is listed or a scan runs: faint bars
// sized by texts that are never visible, and while scanning a highlight sweeping across it
// every 3 s.
Item {
    id: root
    property bool scanning: false
    readonly property color barColor: Theme.withAlpha(Theme.onSurface, 0.12)
    readonly property int shimmerMs: 3000

    implicitHeight: card.implicitHeight + 10
    Accessible.role: Accessible.StaticText
    Accessible.name: App.texts.texts["devices.nearbyDevices"]

    TintedCard {
        id: card
        x: 16
        width: root.width - 32
        height: root.height - 10
        tappable: false
        // Read as the placeholder above, not as an unnamed button.
        Accessible.ignored: true
        leadingIcon: Icons.deviceWindows
        iconColor: root.barColor
        tint: DeviceGlyphs.pairedTint
        titleItem: Component {
            Item {
                implicitHeight: sizer.implicitHeight
                Rectangle {
                    width: sizer.implicitWidth
                    height: parent.height
                    radius: 8
                    color: root.barColor
                }
                Label {
                    id: sizer
                    text: "PC, Mac, Windows"
                    font.pixelSize: 28
                    color: "transparent"
                }
            }
        }
        subtitleItem: Component {
            Row {
                spacing: 10
                Repeater {
                    model: ["Windows", "192.168.0.1"]
                    Rectangle {
                        required property string modelData
                        width: bar.implicitWidth
                        height: bar.implicitHeight
                        radius: 6
                        color: root.barColor
                        Label {
                            id: bar
                            text: parent.modelData
                            font: Theme.bodyMedium
                            color: "transparent"
                        }
                    }
                }
            }
        }
    }

    Item {
        // The shimmer, clipped to the card.
        anchors.fill: card
        clip: true
        visible: root.scanning
        Rectangle {
            id: sweep
            width: parent.width / 3
            height: parent.height * 3
            y: -parent.height
            rotation: 20
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: "#00ffffff" }
                GradientStop { position: 0.5; color: "#40ffffff" }
                GradientStop { position: 1.0; color: "#00ffffff" }
            }
            NumberAnimation on x {
                from: -sweep.width
                to: sweep.parent.width
                duration: root.shimmerMs
                loops: Animation.Infinite
                running: root.scanning
            }
        }
    }
}
