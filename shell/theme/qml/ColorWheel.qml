pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Theme

// A hue ring around a saturation/value square. Reports each point touched with `picked`;
// shows the hue, saturation and value it is given. Arrow keys move within the square, Page
// Up and Page Down turn the hue.
Item {
    id: wheel

    property real hue: 0
    property real saturation: 0
    property real value: 0
    property real ringWidth: 16
    property color borderColor: Theme.outline

    signal picked(real hue, real saturation, real value)

    readonly property real outerRadius: Math.min(width, height) / 2
    readonly property real innerRadius: outerRadius - ringWidth
    // The square sits inside the ring with a small gap.
    readonly property real squareSide: (innerRadius - 6) * Math.SQRT2
    readonly property real squareX: width / 2 - squareSide / 2
    readonly property real squareY: height / 2 - squareSide / 2
    readonly property real keyStep: 0.02

    implicitWidth: 216
    implicitHeight: 216
    activeFocusOnTab: true
    // The colour shown, for a screen reader: "#rrggbb".
    readonly property string valueText: Qt.hsva(hue, saturation, value, 1).toString()

    Accessible.role: Accessible.Dial
    Accessible.focusable: true
    Accessible.description: valueText
    // A screen reader turns the hue as Page Up and Page Down do.
    Accessible.onIncreaseAction: wheel.picked((hue + keyStep) % 1, saturation, value)
    Accessible.onDecreaseAction: wheel.picked((hue + 1 - keyStep) % 1, saturation, value)

    onHueChanged: canvas.requestPaint()
    onBorderColorChanged: canvas.requestPaint()

    function clamp01(x) { return Math.max(0, Math.min(1, x)) }

    Keys.onPressed: event => {
        let h = hue, s = saturation, v = value
        if (event.key === Qt.Key_Left) s -= keyStep
        else if (event.key === Qt.Key_Right) s += keyStep
        else if (event.key === Qt.Key_Up) v += keyStep
        else if (event.key === Qt.Key_Down) v -= keyStep
        else if (event.key === Qt.Key_PageUp) h = (h + keyStep) % 1
        else if (event.key === Qt.Key_PageDown) h = (h + 1 - keyStep) % 1
        else return
        event.accepted = true
        wheel.picked(h, clamp01(s), clamp01(v))
    }

    Canvas {
        id: canvas
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            const cx = width / 2, cy = height / 2
            ctx.reset()
            // Hue runs anticlockwise from red on the right, as the pointer reads it.
            const ring = ctx.createConicalGradient(cx, cy, 0)
            for (let i = 0; i <= 6; ++i)
                ring.addColorStop(i / 6, Qt.hsva(i / 6 % 1, 1, 1, 1))
            ctx.beginPath()
            ctx.arc(cx, cy, wheel.outerRadius - 0.5, 0, 2 * Math.PI, false)
            ctx.arc(cx, cy, wheel.innerRadius, 2 * Math.PI, 0, true)
            ctx.closePath()
            ctx.fillStyle = ring
            ctx.fill()
            ctx.lineWidth = 1
            ctx.strokeStyle = wheel.borderColor
            ctx.stroke()

            const x = wheel.squareX, y = wheel.squareY, side = wheel.squareSide
            const across = ctx.createLinearGradient(x, 0, x + side, 0)
            across.addColorStop(0, "white")
            across.addColorStop(1, Qt.hsva(wheel.hue, 1, 1, 1))
            ctx.fillStyle = across
            ctx.fillRect(x, y, side, side)
            const down = ctx.createLinearGradient(0, y, 0, y + side)
            down.addColorStop(0, Qt.rgba(0, 0, 0, 0))
            down.addColorStop(1, "black")
            ctx.fillStyle = down
            ctx.fillRect(x, y, side, side)
            ctx.strokeStyle = wheel.borderColor
            ctx.strokeRect(x, y, side, side)
        }
    }

    // Markers of the hue on the ring and of saturation/value in the square.
    Rectangle {
        readonly property real angle: wheel.hue * 2 * Math.PI
        readonly property real ringRadius: (wheel.outerRadius + wheel.innerRadius) / 2
        width: wheel.ringWidth
        height: wheel.ringWidth
        radius: width / 2
        x: wheel.width / 2 + Math.cos(angle) * ringRadius - width / 2
        y: wheel.height / 2 - Math.sin(angle) * ringRadius - height / 2
        color: "transparent"
        border.color: "white"
        border.width: 2
    }
    Rectangle {
        width: 12
        height: 12
        radius: 6
        x: wheel.squareX + wheel.saturation * wheel.squareSide - width / 2
        y: wheel.squareY + (1 - wheel.value) * wheel.squareSide - height / 2
        color: "transparent"
        border.color: wheel.value > 0.5 ? "black" : "white"
        border.width: 2
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.color: Theme.primary
        border.width: 2
        visible: wheel.activeFocus
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        // Which part the press started in keeps the drag there.
        property bool onRing: false

        function pick(mx, my) {
            if (onRing) {
                const angle = Math.atan2(wheel.height / 2 - my, mx - wheel.width / 2)
                wheel.picked((angle / (2 * Math.PI) + 1) % 1, wheel.saturation, wheel.value)
            } else {
                wheel.picked(wheel.hue, wheel.clamp01((mx - wheel.squareX) / wheel.squareSide),
                             wheel.clamp01(1 - (my - wheel.squareY) / wheel.squareSide))
            }
        }
        onPressed: mouse => {
            wheel.forceActiveFocus()
            const distance = Math.hypot(mouse.x - wheel.width / 2, mouse.y - wheel.height / 2)
            onRing = distance >= wheel.innerRadius - 2
            if (onRing && distance > wheel.outerRadius) {
                mouse.accepted = false
                return
            }
            pick(mouse.x, mouse.y)
        }
        onPositionChanged: mouse => pick(mouse.x, mouse.y)
    }
}
