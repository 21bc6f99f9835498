pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Screens.Common

// Where ScreenReader.announce is heard: a notification without a picture that shows itself
// with the text as its name. Screen readers (Orca) speak a notification as it appears, after
// what they are saying; a label change on a focused control would be missed (Orca reads the
// name Qt sends with that change as an object, not a text). One per window.
Item {
    id: root
    objectName: "liveAnnouncer"
    property string said
    width: 1
    height: 1
    visible: false
    Accessible.role: Accessible.Notification
    Accessible.name: root.said

    Connections {
        target: ScreenReader
        function onAnnounced(text) {
            // Shown anew for every text: the appearance is what is spoken.
            root.visible = false
            root.said = text
            root.visible = true
            hide.restart()
        }
    }
    // Gone again soon, so that a reader walking the window does not meet old news.
    Timer {
        id: hide
        interval: 8000
        onTriggered: root.visible = false
    }
}
