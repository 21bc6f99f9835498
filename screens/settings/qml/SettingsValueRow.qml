pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Theme

// A settings row with an icon, a title and an optional one-line subtitle; a tap, Return or
// Space opens its editor or follows its link. Trailing items (a swatch, the theme buttons) go
// in `trailing`. A button to screen readers (an item delegate would be a list item whatever
// QML sets), named by its title and the value it shows.
AbstractButton {
    id: root
    property string glyph
    property string title
    property string subtitle
    property color titleColor: Theme.onSurface
    default property alias trailing: trailingRow.data
    // A row that shows a setting is named with its value; one that names a thing (a shared
    // folder) keeps its title as name and its subtitle as description.
    property bool nameCarriesValue: true

    Layout.fillWidth: true
    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    focusPolicy: Qt.StrongFocus
    Accessible.name: nameCarriesValue && subtitle !== "" ? title + ", " + subtitle : title
    Accessible.description: nameCarriesValue ? "" : subtitle
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    background: Rectangle {
        radius: 8
        color: root.down ? Theme.withAlpha(Theme.onSurface, 0.12)
             : root.hovered || root.visualFocus ? Theme.withAlpha(Theme.onSurface, 0.06) : "transparent"
        border.width: root.visualFocus ? 2 : 0
        border.color: Theme.primary
    }

    // The ids below make the content immediate rather than deferred, which it is meant to be.
    // qmllint disable deferred-property-id
    contentItem: RowLayout {
        spacing: 16
        Text {
            visible: root.glyph !== ""
            text: root.glyph
            font.family: Icons.fontFamily
            font.pixelSize: 24
            color: root.titleColor
            Accessible.ignored: true
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            // Aligned to the leading edge even for a name in another script (a folder's
            // Latin name under a right-to-left language): mirroring turns it to the right.
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodyLarge
                color: root.titleColor
            }
            Label {
                Layout.fillWidth: true
                visible: root.subtitle !== ""
                horizontalAlignment: Text.AlignLeft
                text: root.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
            }
        }
        RowLayout {
            id: trailingRow
            spacing: 4
        }
    }
}
