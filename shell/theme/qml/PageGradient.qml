pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Theme

// The page background gradient as seen through this item: the page is `pageWidth` by
// `pageHeight` and this item lies at (`offsetX`, `offsetY`) in it, so a bar over the page
// shows exactly the part of the background behind it. With `baseColor` set the item is first
// filled with it (bars); without it only the gradient is painted (the page itself).
Canvas {
    id: fill

    property real pageWidth: width
    property real pageHeight: height
    property real offsetX: 0
    property real offsetY: 0
    property color baseColor: "transparent"
    property bool rightToLeft: false

    readonly property var gradient: Theme.backgroundGradient(pageWidth, pageHeight, rightToLeft)

    onGradientChanged: requestPaint()
    onBaseColorChanged: requestPaint()
    onOffsetXChanged: requestPaint()
    onOffsetYChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.fillStyle = fill.baseColor
        ctx.fillRect(0, 0, width, height)
        const g = fill.gradient
        const shader = ctx.createLinearGradient(g.x1 - fill.offsetX, g.y1 - fill.offsetY,
                                                g.x2 - fill.offsetX, g.y2 - fill.offsetY)
        for (const stop of g.stops)
            shader.addColorStop(stop.position, stop.color)
        ctx.fillStyle = shader
        ctx.fillRect(0, 0, width, height)
    }
}
