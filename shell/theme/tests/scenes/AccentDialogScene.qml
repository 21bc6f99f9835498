pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.Theme

// A window behind the accent dialog, painted with the page gradient, for screenshots.
ApplicationWindow {
    id: window
    width: 420
    height: 640
    visible: true
    color: Theme.surface
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    Material.primary: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.onSurface
    font: Theme.bodyMedium

    property alias dialog: accentDialog
    // Set by the shot program for a right-to-left language: the layout mirrors as the
    // program's window does.
    property bool rightToLeft: false
    LayoutMirroring.enabled: rightToLeft
    LayoutMirroring.childrenInherit: true

    PageGradient {
        id: page
        anchors.fill: parent
    }

    // A bar over the page continues its background.
    PageGradient {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 56
        pageWidth: page.width
        pageHeight: page.height
        offsetY: page.height - height
        baseColor: Theme.surface
        opacity: Theme.dark ? 0.93 : 0.95
    }

    Text {
        x: 24
        y: 24
        text: "Quorvane"
        font: Theme.headlineSmall
        color: Theme.onSurface
    }

    AccentColorDialog {
        id: accentDialog
    }
}
