pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Theme
import Quorvane.Screens.Transfers

// Covers its parent: takes dropped files for `target` while `active`, and shows the hint while
// an acceptable drag hovers. It never catches pointer events of what lies below.
Item {
    id: region
    property bool active: false
    property QtObject target
    property string hint

    anchors.fill: parent

    UploadDropRegion {
        id: reader
        enabled: region.active
        target: region.target
    }

    DropArea {
        anchors.fill: parent
        onEntered: drag => {
            if (!reader.enter(drag.formats)) drag.accepted = false
            else drag.accept(Qt.CopyAction)
        }
        onExited: reader.leave()
        onDropped: drop => {
            if (!reader.acceptable(drop.formats)) {
                reader.leave()
                return
            }
            drop.accept(Qt.CopyAction)
            reader.drop(drop.urls, drop.formats)
        }
    }

    Rectangle {
        anchors.fill: parent
        visible: reader.hovering
        color: Theme.withAlpha(Theme.primaryContainer, 0.92)
        Column {
            anchors.centerIn: parent
            spacing: 30
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Icons.upload
                font.family: Icons.fontFamily
                font.pixelSize: 128
                color: Theme.onPrimaryContainer
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: region.hint
                font: Theme.titleLarge
                color: Theme.onPrimaryContainer
            }
        }
    }
}
