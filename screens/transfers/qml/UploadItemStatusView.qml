pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Theme

// The small progress ring of an active upload with its percentage in the middle.
Item {
    id: view
    property real fraction: 0
    property string percentText
    property real stroke: 3
    property real fontSize: 9

    implicitWidth: 40
    implicitHeight: 40
    Accessible.role: Accessible.ProgressBar
    Accessible.name: percentText

    Canvas {
        id: ring
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = Math.min(width, height) / 2 - view.stroke / 2
            ctx.lineWidth = view.stroke
            ctx.strokeStyle = Theme.surfaceContainerHighest
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
            ctx.stroke()
            ctx.strokeStyle = Theme.primary
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * view.fraction)
            ctx.stroke()
        }
    }
    onFractionChanged: ring.requestPaint()
    Label {
        anchors.centerIn: parent
        text: view.percentText
        font.pixelSize: view.fontSize
        color: Theme.onSurface
    }
}
