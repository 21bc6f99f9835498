pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// The open-source components the program ships or links, each opening its full licence texts
// (gathered from its packages when the program was built). Back from a text returns to the list.
PushedPage {
    id: root
    objectName: "licensesPage"
    // The component whose texts show; -1 lists the components.
    property int shownIndex: -1
    readonly property var shown: shownIndex >= 0 ? LicenceList.components[shownIndex] : null
    title: shown ? shown.name : App.texts.texts["common.licenses"]

    function interceptBack(): bool {
        if (shownIndex < 0) return false
        const row = shownIndex
        shownIndex = -1
        // Back on the row that opened the texts.
        componentList.positionViewAtIndex(row, ListView.Contain)
        const item = componentList.itemAtIndex(row)
        if (item) item.forceActiveFocus(Qt.TabFocusReason)
        return true
    }
    // Escape steps back from a component's texts to the list before it closes the page.
    Keys.onEscapePressed: event => event.accepted = root.interceptBack()
    // The row that opened the texts is hidden with the list: the texts take the keyboard.
    onShownIndexChanged: if (shownIndex >= 0) licenceText.forceActiveFocus(Qt.TabFocusReason)

    ListView {
        id: componentList
        objectName: "licenceComponents"
        anchors.fill: parent
        anchors.topMargin: 8
        visible: root.shownIndex < 0
        clip: true
        model: LicenceList.components
        Accessible.role: Accessible.List
        Accessible.name: App.texts.texts["common.licenses"]
        Keys.onUpPressed: event => event.accepted = ScreenReader.moveFocusWithin(componentList, false)
        Keys.onDownPressed: event => event.accepted = ScreenReader.moveFocusWithin(componentList, true)
        delegate: ItemDelegate {
            id: row
            required property var modelData
            required property int index
            objectName: "licence_" + index
            width: ListView.view.width
            focusPolicy: Qt.StrongFocus
            // A row that opens the component's texts: a button to a screen reader, pressed
            // through its action as by a click (Qt's own delegates offer none).
            Accessible.role: Accessible.Button
            Accessible.name: modelData.name
            Accessible.onPressAction: root.shownIndex = index
            onClicked: root.shownIndex = index
            // Qt's delegates take space only; Return opens the row too.
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            background: Rectangle {
                color: row.down ? Theme.withAlpha(Theme.onSurface, 0.12)
                     : row.hovered || row.visualFocus ? Theme.withAlpha(Theme.onSurface, 0.06) : "transparent"
                border.width: row.visualFocus ? 2 : 0
                border.color: Theme.primary
            }
            // The names are Latin: aligned to the page's leading side, not to their own.
            contentItem: ColumnLayout {
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: row.modelData.name
                    textFormat: Text.PlainText
                    font: Theme.bodyLarge
                    color: Theme.onSurface
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                }
                Label {
                    Layout.fillWidth: true
                    text: row.modelData.packages
                    textFormat: Text.PlainText
                    font: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignLeft
                }
            }
        }
    }

    ListView {
        // Paragraph by paragraph: the longest texts are hundreds of kilobytes.
        id: licenceText
        objectName: "licenceText"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        visible: root.shownIndex >= 0
        clip: true
        reuseItems: true
        spacing: 12
        model: root.shownIndex >= 0 ? LicenceList.paragraphs(root.shownIndex) : []
        // Focused while shown, named after its component; arrows scroll it.
        activeFocusOnTab: visible
        keyNavigationEnabled: true
        Accessible.role: Accessible.List
        Accessible.name: root.title
        ScrollBar.vertical: ScrollBar {}
        header: Item { height: 8 }
        footer: Item { height: 16 }
        delegate: Label {
            required property string modelData
            width: ListView.view.width
            text: modelData
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodySmall
            color: Theme.onSurface
        }
    }
}
