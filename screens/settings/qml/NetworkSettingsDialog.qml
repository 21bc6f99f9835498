pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Screens.Settings
import Quorvane.Shell
import Quorvane.Theme

// The port and discovery settings in one form. Nothing is stored while it is open: save (or
// Enter in any field) hands the form to the page model, which checks it; a form that does not
// check out keeps the dialog open with its error, otherwise the dialog closes and the page
// restarts the server and discovery with the values and stores them together.
AppAlertDialog {
    id: root
    required property SettingsPageModel pageModel
    readonly property var texts: App.texts.texts
    readonly property var initial: pageModel.networkForm()
    property bool multicastScan: initial.multicastScan
    property bool mdnsScan: initial.mdnsScan
    property bool fullNetScan: initial.fullNetScan
    property string error

    objectName: "networkSettingsDialog"
    title: texts["network.portAndDiscovery"]
    onOpened: portField.forceActiveFocus()

    function save() {
        if (root.answered) return
        const problem = root.pageModel.saveNetwork({
            port: portField.text,
            multicast: multicastField.text,
            range: rangeField.text,
            multicastScan: root.multicastScan,
            mdnsScan: root.mdnsScan,
            fullNetScan: root.fullNetScan
        })
        if (problem !== "") {
            root.error = problem
            App.snacks.showError(problem)
            return
        }
        root.answer(true)
    }

    RowLayout {
        Layout.fillWidth: true
        TextField {
            id: portField
            objectName: "portField"
            Layout.fillWidth: true
            text: root.initial.port
            placeholderText: root.texts["network.portHint"]
            inputMethodHints: Qt.ImhDigitsOnly
            validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
            selectByMouse: true
            Accessible.name: root.texts["network.port"]
            onAccepted: root.save()
        }
        HelpMark { help: root.texts["network.portExplanation"] }
    }
    Item { implicitHeight: 16 }
    LabeledSwitchTile {
        objectName: "multicastScanSwitch"
        title: root.texts["network.multicastDiscovery"]
        value: root.multicastScan
        onChangeRequested: v => root.multicastScan = v
    }
    RowLayout {
        Layout.fillWidth: true
        TextField {
            id: multicastField
            objectName: "multicastField"
            Layout.fillWidth: true
            enabled: root.multicastScan
            text: root.initial.multicast
            placeholderText: root.texts["network.multicastGroupHint"]
            selectByMouse: true
            Accessible.name: root.texts["network.multicastDiscovery"]
            onAccepted: root.save()
        }
        HelpMark { help: root.texts["network.multicastGroupExplanation"] }
    }
    Item { implicitHeight: 16 }
    LabeledSwitchTile {
        objectName: "mdnsScanSwitch"
        title: root.texts["network.mdnsDiscovery"]
        value: root.mdnsScan
        onChangeRequested: v => root.mdnsScan = v
    }
    Label {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        text: root.texts["network.networkScanExplanation"]
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
    }
    Item { implicitHeight: 4 }
    LabeledSwitchTile {
        objectName: "fullNetScanSwitch"
        title: root.texts["network.networkScan"]
        value: root.fullNetScan
        onChangeRequested: v => root.fullNetScan = v
    }
    RowLayout {
        Layout.fillWidth: true
        TextField {
            id: rangeField
            objectName: "rangeField"
            Layout.fillWidth: true
            enabled: root.fullNetScan
            text: root.initial.range
            placeholderText: root.texts["network.ipRangeHint"]
            selectByMouse: true
            Accessible.name: root.texts["network.networkScan"]
            onAccepted: root.save()
        }
        HelpMark { help: root.texts["network.ipRangeExplanation"] }
    }
    Label {
        objectName: "networkFormError"
        visible: root.error !== ""
        Layout.fillWidth: true
        text: root.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.bodyMedium
        color: Theme.error
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
    Item { implicitHeight: 4 }

    actions: [
        Button {
            Accessible.onPressAction: if (enabled) clicked()
            objectName: "cancelButton"
            flat: true
            text: root.texts["common.cancel"]
            Accessible.name: text
            onClicked: root.answer(undefined)
        },
        Button {
            Accessible.onPressAction: if (enabled) clicked()
            objectName: "saveButton"
            highlighted: true
            enabled: !root.pageModel.applying
            text: root.texts["common.save"]
            Accessible.name: text
            onClicked: root.save()
        }
    ]
}
