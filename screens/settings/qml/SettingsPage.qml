pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Screens.Settings
import Quorvane.Shell
import Quorvane.Theme

// The settings tab (or, standalone, a page of its own): six titled sections of rows. Every
// row shows the stored value and writes a change through the page model; the editors that
// need more than a switch open as dialogs.
Item {
    id: root
    objectName: standalone ? "settingsContent" : "settingsTab"
    property bool standalone: false
    // The settings' core, handed in by whoever opens the page.
    required property SettingsCore core
    property SettingsPageModel model: SettingsPageModel { core: root.core }

    readonly property var texts: App.texts.texts
    readonly property var bounds: Theme.contentBounds(width)
    readonly property string homepageUrl: "https://www.kavrel.com/quorvane"
    readonly property string feedbackUrl: "https://www.kavrel.com/contact"

    Connections {
        target: root.model
        function onErrorSnackRequested(text) { App.snacks.showError(text) }
        function onSnackRequested(text) { App.snacks.showMessage(text) }
        function onConfirmRequested(title, message) {
            clearQuestion.createObject(root, { title: title, message: message })
        }
    }

    Component {
        id: clearQuestion
        ConfirmDialog {
            onFinished: result => root.model.confirmClearHistory(result === true)
            onClosed: destroy(500)
            Component.onCompleted: open()
        }
    }

    Component {
        id: nameDialog
        NameInputDialog {
            title: root.texts["devices.deviceName"]
            onFinished: result => {
                if (result !== undefined) root.model.submitDeviceName(result)
                destroy(500)
            }
        }
    }
    Component {
        id: depthDialog
        NameInputDialog {
            title: root.texts["transfers.numberOfSavedItems"]
            digitsOnly: true
            onFinished: result => {
                if (result !== undefined) root.model.submitHistoryDepth(result)
                destroy(500)
            }
        }
    }
    Component {
        id: networkDialog
        NetworkSettingsDialog {
            pageModel: root.model
            onClosed: destroy(500)
        }
    }
    Component {
        id: languageDialog
        LanguageDialog {
            pageModel: root.model
            onClosed: destroy(500)
        }
    }
    Component {
        id: logPage
        NetworkLogPage {
            id: logPageItem
            core: root.core
            onClosed: destroy(500)
            onResetRequested: (resetQuestion.createObject(root, { logModel: logPageItem.model }) as T.Popup).open()
        }
    }
    Component {
        id: resetQuestion
        ConfirmDialog {
            property NetworkLogModel logModel
            title: root.texts["settings.resetTitle"]
            message: root.texts["settings.resetWarning"] + "\n\n" + root.texts["settings.resetClosesApp"]
            onFinished: result => {
                if (result === true && logModel) logModel.reset()
                destroy(500)
            }
        }
    }
    Component {
        id: accentDialog
        AccentColorDialog {
            id: accentDialogItem
            onClosed: destroy(500)
            readonly property ModalLayerWatch modality: ModalLayerWatch { popup: accentDialogItem }
        }
    }

    Flickable {
        id: scroller
        objectName: "settingsScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: root.bounds.leftMargin + 16
            y: 16
            width: root.bounds.contentWidth - 32
            spacing: 16

            SettingsSection {
                objectName: "sharedFoldersSection"
                title: root.texts["settings.sharedFolders"]
                SharedFoldersCard { core: root.core; openOnTap: true }
            }

            SettingsSection {
                objectName: "filesSection"
                title: root.texts["browser.files"]
                LabeledSwitchTile {
                    objectName: "openFilesWithSingleClick"
                    title: root.texts["settings.openFilesWithOneClick"]
                    value: root.model.openFilesWithSingleClick
                    onChangeRequested: v => root.model.setSwitch(SettingsPageModel.OpenFilesWithSingleClick, v)
                }
                LabeledSwitchTile {
                    objectName: "confirmFileBrowserClose"
                    title: root.texts["settings.confirmBrowserClose"]
                    value: root.model.confirmFileBrowserClose
                    onChangeRequested: v => root.model.setSwitch(SettingsPageModel.ConfirmFileBrowserClose, v)
                }
                LabeledSwitchTile {
                    objectName: "defaultAllowWrite"
                    title: root.texts["settings.allowWriteByDefault"]
                    value: root.model.defaultAllowWrite
                    onChangeRequested: v => root.model.setSwitch(SettingsPageModel.DefaultAllowWrite, v)
                }
                LabeledSwitchTile {
                    objectName: "useTrashForDeletes"
                    title: root.texts["settings.moveDeletedToRecycleBin"]
                    value: root.model.useTrashForDeletes
                    onChangeRequested: v => root.model.setSwitch(SettingsPageModel.UseTrashForDeletes, v)
                }
                LabeledSwitchTile {
                    objectName: "showHiddenFiles"
                    title: root.texts["settings.showHiddenFiles"]
                    value: root.model.showHiddenFiles
                    onChangeRequested: v => root.model.setSwitch(SettingsPageModel.ShowHiddenFiles, v)
                }
            }

            SettingsSection {
                objectName: "historySection"
                title: root.texts["transfers.history"]
                LabeledSwitchTile {
                    objectName: "saveHistory"
                    title: root.texts["transfers.saveToHistory"]
                    value: root.model.saveHistory
                    onChangeRequested: v => root.model.setSwitch(SettingsPageModel.SaveHistory, v)
                }
                SettingsValueRow {
                    objectName: "historyDepthRow"
                    glyph: Icons.recent
                    title: root.texts["transfers.numberOfSavedItems"]
                    subtitle: String(root.model.historyDepth)
                    onClicked: (depthDialog.createObject(root, { initialText: String(root.model.historyDepth) }) as T.Popup).open()
                }
                SettingsValueRow {
                    objectName: "clearHistoryRow"
                    glyph: Icons.clearHistory
                    title: root.texts["transfers.clearNow"]
                    enabled: !root.model.historyEmpty
                    titleColor: root.model.historyEmpty ? Theme.withAlpha(Theme.onSurface, 0.5) : Theme.error
                    onClicked: root.model.clearHistory()
                }
            }

            SettingsSection {
                objectName: "networkSection"
                title: root.texts["network.network"]
                SettingsValueRow {
                    objectName: "deviceNameRow"
                    glyph: Icons.thisDevice
                    title: root.texts["devices.deviceName"]
                    subtitle: root.model.deviceName
                    onClicked: (nameDialog.createObject(root, { initialText: root.model.deviceName }) as T.Popup).open()
                }
                SettingsValueRow {
                    objectName: "portRow"
                    glyph: Icons.network
                    title: root.texts["network.portAndDiscovery"]
                    subtitle: String(root.model.port)
                    onClicked: (networkDialog.createObject(root) as T.Popup).open()
                }
                LabeledSwitchTile {
                    objectName: "hideUnpaired"
                    title: root.texts["devices.hideUnpairedDevices"]
                    value: root.model.hideUnpaired
                    onChangeRequested: v => root.model.setSwitch(SettingsPageModel.HideUnpaired, v)
                }
                LabeledSwitchTile {
                    objectName: "blockUnpaired"
                    title: root.texts["devices.blockPairingRequests"]
                    value: root.model.blockUnpaired
                    onChangeRequested: v => root.model.setSwitch(SettingsPageModel.BlockUnpaired, v)
                }
                SettingsValueRow {
                    objectName: "networkLogRow"
                    glyph: Icons.log
                    title: root.texts["network.logAndInfo"]
                    onClicked: (logPage.createObject(root) as T.Popup).open()
                }
            }

            SettingsSection {
                objectName: "interfaceSection"
                title: root.texts["settings.colorsAndUi"]
                SettingsValueRow {
                    objectName: "languageRow"
                    glyph: Icons.language
                    title: root.texts["settings.language"]
                    subtitle: root.model.languageName !== "" ? root.model.languageName
                                                             : root.texts["settings.languageSystem"]
                    onClicked: (languageDialog.createObject(root) as T.Popup).open()
                }
                ThemeModeSelector {
                    themeMode: root.model.themeMode
                    onModeChosen: mode => root.model.chooseThemeMode(mode)
                    onAdvanceRequested: root.model.advanceThemeMode()
                }
                SettingsValueRow {
                    objectName: "accentRow"
                    glyph: Icons.palette
                    title: root.texts["settings.accentColor"]
                    subtitle: root.model.accentKind === "dynamic" ? root.texts["settings.accentDynamic"]
                            : root.model.accentKind === "default" ? root.texts["settings.accentDefault"]
                            : root.texts["settings.accentCustom"]
                    onClicked: (accentDialog.createObject(root) as T.Popup).open()
                    Rectangle {
                        objectName: "accentSwatch"
                        implicitWidth: 48
                        implicitHeight: 48
                        radius: 24
                        color: Theme.displayedAccent
                        border.width: 1
                        border.color: Theme.outline
                        Accessible.ignored: true
                    }
                }
            }

            SettingsSection {
                objectName: "applicationSection"
                title: root.texts["settings.application"]
                LabeledSwitchTile {
                    objectName: "autostart"
                    visible: root.model.desktop
                    title: root.texts["settings.autostart"]
                    value: root.model.autostart
                    onChangeRequested: v => root.model.setAutostart(v)
                }
                LabeledSwitchTile {
                    objectName: "closeToTray"
                    visible: root.model.desktop
                    title: root.texts["settings.keepRunningInBackground"]
                    value: root.model.closeToTray
                    onChangeRequested: v => root.model.setSwitch(SettingsPageModel.CloseToTray, v)
                }
                // Hidden with no tray to show its icon, the window could not be brought back:
                // closing quits instead, and the setting says so.
                Label {
                    objectName: "noTrayNote"
                    visible: root.model.desktop && root.model.closeToTray && !App.state.trayAvailable
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    text: root.texts["settings.noTrayClosingQuits"]
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                }
                SettingsValueRow {
                    objectName: "welcomeRow"
                    glyph: Icons.welcomeSharing
                    title: root.texts["settings.showWelcomeAgain"]
                    // The welcome pager lives with the shell, which shows it as a page.
                    onClicked: App.state.welcome.showAgain()
                }
                SettingsValueRow {
                    objectName: "homepageRow"
                    glyph: Icons.home
                    title: root.texts["common.homepage"]
                    Accessible.role: Accessible.Link
                    onClicked: App.openUrl(root.homepageUrl)
                }
                SettingsValueRow {
                    objectName: "feedbackRow"
                    glyph: Icons.edit
                    title: root.texts["common.sendFeedback"]
                    Accessible.role: Accessible.Link
                    onClicked: App.openUrl(root.feedbackUrl)
                }
            }
        }
    }
}
