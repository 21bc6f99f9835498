pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Theme

// A page whose screen is still to come: its title, plainly.
Item {
    id: root
    property string title

    Accessible.role: Accessible.Pane
    Accessible.name: title

    Label {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 500)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: root.title
        textFormat: Text.PlainText
        font: Theme.headlineSmall
        color: Theme.onSurfaceVariant
    }
}
