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

    Canvas {
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            const g = Theme.backgroundGradient(width, height, window.LayoutMirroring.enabled)
            const fill = ctx.createLinearGradient(g.x1, g.y1, g.x2, g.y2)
            for (const stop of g.stops)
                fill.addColorStop(stop.position, stop.color)
            ctx.fillStyle = fill
            ctx.fillRect(0, 0, width, height)
        }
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
