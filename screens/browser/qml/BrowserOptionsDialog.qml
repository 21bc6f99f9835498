pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Screens.Browser
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// The browse tab's quick options: one-click open, close confirmation and history, each
// stored at once when flipped. Closing changes nothing further.
AppDialog {
    id: root
    objectName: "browserOptionsDialog"
    required property BrowserSettings settings
    readonly property var texts: App.texts.texts

    heading: texts["browser.quickOptions"]

    Item { Layout.preferredHeight: 10 }
    LabeledSwitchTile {
        objectName: "optionSingleClick"
        Layout.fillWidth: true
        leftPadding: 26
        rightPadding: 22
        title: root.texts["settings.openFilesWithOneClick"]
        value: root.settings.openFilesWithSingleClick
        onChangeRequested: on => root.settings.setOpenFilesWithSingleClick(on)
    }
    LabeledSwitchTile {
        objectName: "optionConfirmClose"
        Layout.fillWidth: true
        leftPadding: 26
        rightPadding: 22
        title: root.texts["settings.confirmBrowserClose"]
        value: root.settings.confirmFileBrowserClose
        onChangeRequested: on => root.settings.setConfirmFileBrowserClose(on)
    }
    LabeledSwitchTile {
        objectName: "optionSaveHistory"
        Layout.fillWidth: true
        leftPadding: 26
        rightPadding: 22
        title: root.texts["transfers.saveToHistory"]
        value: root.settings.saveHistory
        onChangeRequested: on => root.settings.setSaveHistory(on)
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.preferredHeight: 1
        color: Theme.outlineVariant
    }
    Item { Layout.preferredHeight: 7 }
    AppButton {
        objectName: "optionsCloseButton"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        kind: AppButton.Filled
        text: root.texts["common.close"]
        onClicked: root.close()
    }
}
