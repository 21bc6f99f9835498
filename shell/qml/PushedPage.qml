pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// A page pushed over the home page: a bar with a back button and the title over the page's
// background gradient.
Page {
    id: root
    default property alias content: body.data
    signal closeRequested()
    // A page with steps of its own goes one step back instead of closing: it answers true.
    function interceptBack(): bool { return false }

    background: GradientBackground {}
    header: ToolBar {
        background: GradientBarBackground { pageWidth: root.width; pageHeight: root.height }
        height: 56
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            IconButton {
                objectName: "backButton"
                glyph: Icons.back
                mirrorInRightToLeft: true
                label: App.texts.texts["common.back"]
                onClicked: if (!root.interceptBack()) root.closeRequested()
            }
            Label {
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                // At the back button's side whatever the title's script (a Latin name on a
                // right-to-left page); mirroring turns this to the right.
                horizontalAlignment: Text.AlignLeft
                font: Theme.titleLarge
                color: Theme.onSurface
            }
        }
    }
    Item { id: body; anchors.fill: parent }
}
