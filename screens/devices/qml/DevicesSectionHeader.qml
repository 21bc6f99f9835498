pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Theme

// The header of the devices list: its title, the scan button and the device-type filter.
RowLayout {
    id: root
    property string title
    property bool scanning: false
    property var hiddenTypes: []
    property bool canHost: false
    signal refreshRequested()
    signal hiddenTypesChosen(var types)

    spacing: 0
    Item { implicitWidth: 20 }
    Label {
        Layout.fillWidth: true
        text: root.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.titleMedium
        color: Theme.onSurface
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    ScanningIndicator {
        objectName: "scanButton"
        scanning: root.scanning
        onClicked: root.refreshRequested()
    }
    onHiddenTypesChanged: filter.hiddenTypes = hiddenTypes.slice()
    DeviceTypeFilterMenu {
        id: filter
        objectName: "filterButton"
        // The menu works on a copy of its own, renewed when the setting changes.
        hiddenTypes: root.hiddenTypes.slice()
        canHost: root.canHost
        onHiddenTypesChosen: types => root.hiddenTypesChosen(types)
    }
    Item { implicitWidth: 4 }
}
