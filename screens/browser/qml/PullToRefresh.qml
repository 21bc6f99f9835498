pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Theme

// Pull to refresh over the page's list or grid: the view dragged down past its top by
// `threshold` and let go asks for a reload. The ring follows the pull and turns while the
// reload it started runs.
Item {
    id: root
    required property Flickable view
    // The page's listing is under way.
    required property bool loading
    property real threshold: 64
    signal refreshRequested()

    // How far the view is dragged beyond its top.
    readonly property real pull: view ? Math.max(0, -(view.contentY - view.originY + view.topMargin)) : 0
    property bool refreshing: false
    onLoadingChanged: if (!loading) refreshing = false

    Connections {
        target: root.view
        function onDragEnded() {
            if (root.pull < root.threshold)
                return
            root.refreshRequested()
            // A reload refused (a folder is being opened) never starts loading.
            root.refreshing = root.loading
        }
    }

    Rectangle {
        objectName: root.view ? root.view.objectName + "Refresh" : ""
        width: 40
        height: 40
        radius: 20
        anchors.horizontalCenter: parent.horizontalCenter
        // 40 below the top edge once pulled far enough; it comes down with the pull.
        y: root.refreshing ? 40 : Math.min(40, root.pull - height)
        visible: root.refreshing || root.pull > 0
        color: Theme.surfaceContainerHigh
        border.width: 1
        border.color: Theme.withAlpha(Theme.onSurface, 0.12)
        Accessible.ignored: true
        ProgressRing {
            anchors.fill: parent
            anchors.margins: 8
            stroke: 2.5
            fraction: root.refreshing ? -1 : Math.min(1, root.pull / root.threshold)
        }
    }
}
