pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Screens.Browser
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// The sort button of the app bar: a menu of the four fields; choosing the current field
// turns the direction around.
IconButton {
    id: root
    required property BrowserController controller
    readonly property var texts: App.texts.texts

    objectName: "sortButton"
    glyph: Icons.sort
    label: texts["browser.sort"]
    onClicked: menu.open()

    Menu {
        id: menu
        y: root.height
        Instantiator {
            model: [root.texts["browser.fieldName"], root.texts["browser.fieldDate"],
                root.texts["browser.fieldSize"], root.texts["browser.fieldType"]]
            delegate: MenuItem {
                id: item
                required property int index
                required property string modelData
                objectName: "sortField_" + index
                background: MenuEntryBackground { entry: item }
                height: 48
                text: modelData
                checkable: true
                checked: root.controller.sortField === index
                Accessible.name: text
                Accessible.onPressAction: {
                    triggered()
                    menu.dismiss()
                }
                onTriggered: root.controller.chooseSortField(index)
                indicator: Text {
                    x: item.mirrored ? 12 : item.width - width - 12
                    anchors.verticalCenter: parent.verticalCenter
                    visible: item.checked
                    text: root.controller.sortAscending ? Icons.expandLess : Icons.expandMore
                    font.family: Icons.fontFamily
                    font.pixelSize: 20
                    color: Theme.primary
                }
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
