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

    Repeater {
        model: root.modes
        delegate: IconButton {
            id: modeButton
            required property var modelData
            objectName: "themeMode" + modelData.mode
            glyph: modelData.glyph
            label: modelData.name
            checkable: true
            checked: root.themeMode === modelData.mode
            color: checked ? Theme.onPrimaryContainer : Theme.onSurfaceVariant
            Accessible.checkable: true
            Accessible.checked: checked
            background: Rectangle {
                radius: 20
                color: modeButton.checked ? Theme.primaryContainer : "transparent"
                border.width: modeButton.visualFocus ? 2 : 0
                border.color: Theme.primary
            }
            onClicked: {
                checked = Qt.binding(() => root.themeMode === modeButton.modelData.mode)
                root.modeChosen(modelData.mode)
            }
        }
    }
}
