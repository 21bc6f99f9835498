pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Screens.Settings
import Quorvane.Shell
import Quorvane.Theme

// The language choice: the system's language first, then every language in its own name. A
// choice switches every text at once and closes the dialog. The title's button exports the
// file of the language shown.
AppAlertDialog {
    id: root
    required property SettingsPageModel pageModel
    readonly property var texts: App.texts.texts
    property var languages: []

    objectName: "languageDialog"
    title: texts["settings.language"]
    onOpened: languages = pageModel.languages()

    function choose(tag) {
        root.pageModel.chooseLanguage(tag)
        root.answer(tag)
    }

    RowLayout {
        Layout.fillWidth: true
        Item { Layout.fillWidth: true }
        IconButton {
            objectName: "exportLanguageButton"
            glyph: Icons.exportFile
            label: root.texts["settings.editTranslation"]
            onClicked: root.pageModel.exportLanguage()
        }
    }
    RadioOptionRow {
        objectName: "language_system"
        label: root.texts["settings.languageSystem"]
        selected: root.pageModel.languageTag === ""
        onChosen: root.choose("")
    }
    Repeater {
        model: root.languages
        delegate: RadioOptionRow {
            id: row
            required property var modelData
            objectName: "language_" + modelData.tag
            label: modelData.name
            selected: root.pageModel.languageTag === modelData.tag
            onChosen: root.choose(modelData.tag)
        }
    }

    actions: [
        Button {
            Accessible.onPressAction: if (enabled) clicked()
            objectName: "cancelButton"
            flat: true
            text: root.texts["common.cancel"]
            Accessible.name: text
            onClicked: root.answer(undefined)
        }
    ]
}
