pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Shell
import Quorvane.Theme

// A progress bar with round ends: the bar in the primary colour on an on-primary track.
Rectangle {
    id: root
    property real value: 0

    implicitHeight: 10
    radius: 10
    color: Theme.onPrimary
    Accessible.role: Accessible.ProgressBar
    Accessible.name: {
        App.texts.locale // a language switch formats it again
        return App.texts.format("browser.percent", { percent: Math.round(root.value * 100) })
    }

    Rectangle {
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        width: parent.width * Math.max(0, Math.min(1, root.value))
        radius: 10
        color: Theme.primary
    }
}
