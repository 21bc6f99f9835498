pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Theme

// The one button of the screens. It draws its own fill and label so that the label keeps the
// scheme's "on" colour of its fill (Qt 6.4's Material button paints a highlighted label in a
// colour of its own), and it answers a screen reader's press, which Qt 6.4's buttons ignore.
// An icon-only button (no `text`) is named by `label`, which is also its tooltip.
Button {
    id: root

    enum Kind {
        Text,
        Filled,
        Tonal,
        Error,
        Floating,
        Icon,
        // The wide button of a page's bottom bar.
        Bar
    }

    property int kind: AppButton.Text
    // A glyph of the icon font, before the text or alone.
    property string glyph
    property int glyphSize: root.kind === AppButton.Floating || root.kind === AppButton.Icon ? 24 : 18
    // The name of an icon-only button.
    property string label
    // Arrows and other directional glyphs turn around for right-to-left text.
    property bool mirrorGlyph: false
    // An icon button on a coloured surface may take that surface's "on" colour.
    property color iconColor: Theme.onSurfaceVariant
    // While busy a small spinner stands in place of the label.
    property bool busy: false
    // A new text fades in over the old one, which fades out, over this many milliseconds.
    property int textFadeMs: 0

    readonly property color fillColor: {
        if (!root.enabled) {
            if (root.kind === AppButton.Text || root.kind === AppButton.Icon)
                return "transparent"
            // The bar lies over a fade, not over the surface: its disabled fill is opaque.
            const disabled = Theme.withAlpha(Theme.onSurface, 0.12)
            return root.kind === AppButton.Bar ? Theme.blend(disabled, Theme.surface) : disabled
        }
        switch (root.kind) {
        case AppButton.Bar: return Theme.dark ? Theme.primaryContainer : Theme.primary
        case AppButton.Filled: return Theme.primary
        case AppButton.Tonal: return Theme.secondaryContainer
        case AppButton.Error: return Theme.error
        case AppButton.Floating: return Theme.fabBackground
        default: return "transparent"
        }
    }
    readonly property color labelColor: {
        if (!root.enabled)
            return Theme.withAlpha(Theme.onSurface, 0.38)
        switch (root.kind) {
        case AppButton.Bar: return Theme.dark ? Theme.onPrimaryContainer : Theme.onPrimary
        case AppButton.Filled: return Theme.onPrimary
        case AppButton.Tonal: return Theme.onSecondaryContainer
        case AppButton.Error: return Theme.onError
        case AppButton.Floating: return Theme.fabForeground
        case AppButton.Icon: return root.iconColor
        default: return Theme.primary
        }
    }
    readonly property bool iconOnly: root.text === ""

    focusPolicy: Qt.StrongFocus
    padding: root.iconOnly ? 12 : 0
    leftPadding: root.iconOnly ? 12 : (root.kind === AppButton.Text ? 12 : 24)
    rightPadding: root.leftPadding
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    implicitWidth: root.iconOnly ? (root.kind === AppButton.Floating ? 56 : 48)
                                 : Math.max(64, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: root.kind === AppButton.Floating ? 56 : root.iconOnly ? 48 : 40
    font: Theme.labelLarge

    // Not for the focus a page places on its first control as it opens (see ScreenReader).
    ToolTip.visible: (root.hovered || root.visualFocus && root.focusReason !== Qt.ShortcutFocusReason)
                     && root.iconOnly && root.label !== ""
    ToolTip.text: root.label
    ToolTip.delay: 600
    Accessible.role: Accessible.Button
    Accessible.name: root.iconOnly ? root.label : root.text
    Accessible.onPressAction: if (root.enabled) root.clicked()
    Keys.onReturnPressed: if (root.enabled) root.clicked()
    Keys.onEnterPressed: if (root.enabled) root.clicked()

    contentItem: Item { // qmllint disable deferred-property-id
        // From the label's own width: the row's is the elided one, which would shrink the
        // button to its minimum.
        implicitWidth: (root.glyph !== "" ? root.glyphSize : 0)
                       + (root.glyph !== "" && !root.iconOnly ? row.spacing : 0)
                       + (root.iconOnly ? 0 : buttonLabel.implicitWidth)
        implicitHeight: row.implicitHeight
        BusyIndicator {
            objectName: "buttonBusy"
            anchors.centerIn: parent
            width: 28
            height: 28
            visible: root.busy
            running: visible
            Accessible.ignored: true
        }
        Text {
            // The text before a change, fading out.
            id: leavingLabel
            objectName: "leavingLabel"
            anchors.centerIn: parent
            visible: !root.busy && opacity > 0
            opacity: 0
            textFormat: Text.PlainText
            font: root.font
            color: root.labelColor
            Accessible.ignored: true
        }
        Row {
        id: row
        anchors.centerIn: parent
        visible: !root.busy
        spacing: 8
        Text {
            objectName: "buttonGlyph"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.glyph !== ""
            text: root.glyph
            font.family: Icons.fontFamily
            font.pixelSize: root.glyphSize
            color: root.labelColor
            transform: Scale {
                origin.x: root.glyphSize / 2
                xScale: root.mirrorGlyph && root.LayoutMirroring.enabled ? -1 : 1
            }
        }
        Text {
            id: buttonLabel
            objectName: "buttonLabel"
            anchors.verticalCenter: parent.verticalCenter
            visible: !root.iconOnly
            text: root.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            width: Math.min(implicitWidth, root.availableWidth
                            - (root.glyph !== "" ? root.glyphSize + 8 : 0))
            font: root.font
            color: root.labelColor
        }
        }
    }

    property string lastText: text
    onTextChanged: {
        if (root.textFadeMs > 0 && root.lastText !== "" && root.text !== root.lastText) {
            leavingLabel.text = root.lastText
            labelFade.restart()
        }
        root.lastText = root.text
    }
    ParallelAnimation {
        id: labelFade
        NumberAnimation { target: leavingLabel; property: "opacity"; from: 1; to: 0; duration: root.textFadeMs }
        NumberAnimation { target: row; property: "opacity"; from: 0; to: 1; duration: root.textFadeMs }
    }

    background: Rectangle {
        objectName: "buttonFill"
        radius: root.kind === AppButton.Floating || root.iconOnly ? width / 2 : height / 2
        color: root.fillColor
        // The state layer: the label's colour over the fill.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: root.labelColor
            opacity: !root.enabled ? 0 : root.pressed ? 0.10 : root.visualFocus ? 0.10
                                                                 : root.hovered ? 0.08 : 0
        }
        // The focus ring. On a transparent fill it is the fill's edge; around a coloured fill
        // it stands 2 outside it, so that the page, not the fill, lies on both its sides (the
        // on-surface colour is too close to a primary fill to be seen on it).
        readonly property bool filled: root.kind !== AppButton.Text && root.kind !== AppButton.Icon
        border.width: root.visualFocus && !filled ? 2 : 0
        border.color: Theme.onSurface
        Rectangle {
            objectName: "focusRing"
            visible: root.visualFocus && parent.filled
            anchors.fill: parent
            anchors.margins: -4
            radius: parent.radius + 4
            color: "transparent"
            border.width: 2
            border.color: Theme.onSurface
        }
    }
}
