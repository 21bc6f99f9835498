pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.Theme

// The rounded tinted card that device rows, placeholders and other pages' entries are drawn
// on. With a tap action (`tappable`) it is raised, outlined in the primary colour, takes the
// keyboard focus and answers Enter and Space; without one it lies flat and inert.
AbstractButton {
    id: root
    property string leadingIcon
    property color iconColor: Theme.onSurface
    property string title
    property string subtitle
    property color tint: Theme.surfaceContainerLow
    property bool tappable: true
    property string watermarkIcon
    // Drawn at the far end of the title row when given.
    property Component trailing
    // Replaces the title and subtitle texts (the placeholder draws bars there).
    property Component titleItem
    property Component subtitleItem
    property font titleFont: Theme.titleLarge

    implicitHeight: Math.max(72, content.implicitHeight + 24)
    enabled: true
    focusPolicy: tappable ? Qt.StrongFocus : Qt.NoFocus
    hoverEnabled: tappable
    Accessible.role: tappable ? Accessible.Button : Accessible.StaticText
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.onPressAction: if (tappable) clicked()
    Keys.onReturnPressed: if (tappable) clicked()
    Keys.onEnterPressed: if (tappable) clicked()

    background: Rectangle {
        radius: 16
        color: root.tint
        border.width: root.tappable ? (root.visualFocus ? 2 : 1) : 0
        border.color: Theme.primary
        Rectangle {
            // A raised card casts a soft edge below it.
            z: -1
            visible: root.tappable
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -2
            radius: parent.radius
            color: Theme.withAlpha(Theme.shadow, 0.18)
        }
        Rectangle {
            // Touch and hover feedback.
            anchors.fill: parent
            radius: parent.radius
            color: Theme.onSurface
            opacity: !root.tappable ? 0 : root.down ? 0.12 : root.hovered ? 0.06 : 0
        }
        Item {
            anchors.fill: parent
            clip: true
            visible: root.watermarkIcon !== ""
            Text {
                // The large faint watermark at the card's lower trailing corner.
                x: root.mirrored ? -width * 0.25 : parent.width - width * 0.75
                y: parent.height - height * 0.7
                text: root.watermarkIcon
                font.family: Icons.fontFamily
                font.pixelSize: 120
                color: Theme.primary
                opacity: 0.07
            }
        }
    }

    contentItem: RowLayout { // qmllint disable deferred-property-id
        id: content
        spacing: 16
        Text {
            Layout.alignment: Qt.AlignVCenter
            Layout.leftMargin: 4
            text: root.leadingIcon
            font.family: Icons.fontFamily
            font.pixelSize: 32
            color: root.iconColor
            visible: text !== ""
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                // The card's own texts are items, not components: a Loader makes its
                // component in a context of its own, which Qt 6.4 refuses for a component of
                // this bound file (and the base content is still made when a user replaces it).
                Label {
                    Layout.fillWidth: true
                    visible: !root.titleItem
                    text: root.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: root.titleFont
                    color: Theme.onSurface
                    horizontalAlignment: Text.AlignLeft
                }
                Loader {
                    Layout.fillWidth: true
                    active: root.titleItem !== null
                    visible: active
                    sourceComponent: root.titleItem
                }
                Loader {
                    Layout.alignment: Qt.AlignVCenter
                    sourceComponent: root.trailing
                    visible: root.trailing !== null
                }
            }
            Label {
                Layout.fillWidth: true
                visible: !root.subtitleItem && text !== ""
                text: root.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
                horizontalAlignment: Text.AlignLeft
            }
            Loader {
                Layout.fillWidth: true
                active: root.subtitleItem !== null
                visible: active
                sourceComponent: root.subtitleItem
            }
        }
    }
    leftPadding: 16
    rightPadding: 16
    topPadding: 12
    bottomPadding: 12
}
