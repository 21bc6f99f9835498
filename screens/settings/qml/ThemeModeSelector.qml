pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// The theme row: the current mode as subtitle and three buttons in the order light, system,
// dark. A button chooses its mode; a tap elsewhere on the row advances to the next one.
SettingsValueRow {
    id: root
    // ThemeMode: 0 system, 1 light, 2 dark.
    property int themeMode: 0
    signal modeChosen(int mode)
    signal advanceRequested()

    readonly property var texts: App.texts.texts
    readonly property var modes: [
        { mode: 1, name: texts["settings.themeLight"], glyph: Icons.themeLight },
        { mode: 0, name: texts["settings.themeSystem"], glyph: Icons.themeSystem },
        { mode: 2, name: texts["settings.themeDark"], glyph: Icons.themeDark }
    ]
    readonly property string modeName: themeMode === 1 ? texts["settings.themeLight"]
                                     : themeMode === 2 ? texts["settings.themeDark"]
                                     : texts["settings.themeSystem"]

    objectName: "themeRow"
    glyph: Icons.themeSystem
    title: texts["settings.theme"]
    subtitle: modeName
    onClicked: advanceRequested()

    // One of three: a radio group, named like the row. Arrows move through it and choose, as in
    // any radio group; the chosen mode's button is the one Tab reaches.
    Row {
        id: group
        spacing: 4
        Accessible.role: Accessible.Grouping
        Accessible.name: root.title
        function choose(position) {
            const count = root.modes.length
            const next = (position + count) % count
            const button = buttons.itemAt(next) as RadioButton
            if (button) {
                button.forceActiveFocus(Qt.TabFocusReason)
                root.modeChosen(root.modes[next].mode)
            }
        }
        Repeater {
            id: buttons
            model: root.modes
            delegate: RadioButton {
                id: modeButton
                required property var modelData
                required property int index
                objectName: "themeMode" + modelData.mode
                implicitWidth: 48
                implicitHeight: 48
                padding: 12
                // The chosen one stands for the group in the Tab order.
                focusPolicy: checked ? Qt.StrongFocus : Qt.ClickFocus
                // The mode is the model's: a press asks for it, and the model's answer is
                // what shows.
                checked: root.themeMode === modelData.mode
                text: modelData.name
                indicator: null
                Accessible.name: modelData.name
                Accessible.checkable: true
                Accessible.checked: checked
                Accessible.onPressAction: root.modeChosen(modelData.mode)
                Accessible.onToggleAction: root.modeChosen(modelData.mode)
                ToolTip.visible: hovered || visualFocus
                ToolTip.text: modelData.name
                ToolTip.delay: 600
                Keys.onReturnPressed: root.modeChosen(modelData.mode)
                Keys.onEnterPressed: root.modeChosen(modelData.mode)
                Keys.onLeftPressed: group.choose(index + (root.LayoutMirroring.enabled ? 1 : -1))
                Keys.onRightPressed: group.choose(index + (root.LayoutMirroring.enabled ? -1 : 1))
                Keys.onUpPressed: group.choose(index - 1)
                Keys.onDownPressed: group.choose(index + 1)
                onClicked: root.modeChosen(modelData.mode)
                contentItem: Text {
                    text: modeButton.modelData.glyph
                    font.family: Icons.fontFamily
                    font.pixelSize: 24
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: modeButton.checked ? Theme.onPrimaryContainer : Theme.onSurfaceVariant
                }
                background: Rectangle {
                    radius: 20
                    color: modeButton.checked ? Theme.primaryContainer : "transparent"
                    border.width: modeButton.visualFocus ? 2 : 0
                    border.color: Theme.primary
                }
            }
        }
    }
}
