pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quorvane.Shell
import Quorvane.Theme

// A drop-down of every language in its own name, each with its short code, for a top bar.
// It stores nothing: a choice is handed on as `chosen(tag)`. There is no entry for the
// device's language; with none stored, the collapsed control shows the language in use.
ComboBox {
    id: root
    objectName: "languagePicker"
    // The stored language's tag; empty while the device's language is followed.
    property string selectedTag
    // Read the names again once every language is loaded.
    property bool namesLoaded: false
    signal chosen(string tag)

    readonly property string tooltipText: App.texts.texts["settings.language"]
    // A row's name column: the picker's width less the badge, its gap and the paddings.
    readonly property real nameWidth: Math.max(0, width - 92)

    implicitWidth: Screen.width
    flat: true
    model: choices
    textRole: "name"
    valueRole: "tag"
    currentIndex: choices.selectedIndex
    displayText: choices.hintName
    onNamesLoadedChanged: if (namesLoaded) choices.refreshNames()

    LanguagePickerModel {
        id: choices
        selectedTag: root.selectedTag
        interfaceTag: App.texts.locale
    }

    onActivated: index => {
        const tag = choices.tagAt(index)
        // The shown choice stays the stored one until the store has it.
        root.currentIndex = Qt.binding(() => choices.selectedIndex)
        if (tag !== "")
            root.chosen(tag)
    }

    // Up and Down open the list instead of switching the language at every step.
    Keys.onUpPressed: event => event.accepted = root.openList()
    Keys.onDownPressed: event => event.accepted = root.openList()
    function openList() {
        if (root.popup.visible)
            return false
        root.popup.open()
        return true
    }

    ToolTip.visible: hovered && !popup.visible
    ToolTip.delay: 500
    ToolTip.text: tooltipText
    Accessible.name: tooltipText
    Accessible.description: choices.hintName
    Accessible.onPressAction: popup.visible ? popup.close() : popup.open()

    // A language's row: its code on the badge, then its own name in at most two lines.
    component LanguageRow: Row {
        id: languageRow
        property string code
        property string name
        property real nameWidth
        spacing: 8
        LanguageCodeBadge {
            anchors.verticalCenter: parent.verticalCenter
            code: languageRow.code
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: languageRow.nameWidth
            text: languageRow.name
            textFormat: Text.PlainText
            // Every name starts at the leading side, whatever its own script's direction.
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
            maximumLineCount: 2
            wrapMode: Text.Wrap
            font: Theme.bodyLarge
            color: Theme.onSurface
        }
    }

    contentItem: LanguageRow {
        code: choices.hintCode
        name: choices.hintName
        nameWidth: Math.max(0, Math.min(root.nameWidth, root.availableWidth - 40))
    }

    delegate: ItemDelegate {
        id: row
        required property int index
        required property string code
        required property string name
        width: ListView.view ? ListView.view.width : root.width
        text: name
        highlighted: root.highlightedIndex === index
        Accessible.name: name
        Accessible.onPressAction: clicked()
        contentItem: LanguageRow {
            code: row.code
            name: row.name
            nameWidth: root.nameWidth
        }
    }
}
