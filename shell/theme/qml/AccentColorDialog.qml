pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Theme

// The accent colour picker: swatches with their shades or a colour wheel, the hex code with
// copy, and the toggle for following the system's colour. Every touch is stored at once;
// cancel puts back the colour stored when the dialog opened; confirm keeps what is stored.
// Closing by Escape or a click outside keeps the last colour touched.
Dialog {
    id: dialog
    objectName: "accentColorDialog"

    readonly property real columnWidth: 258
    readonly property real cellSpacing: 4
    readonly property int cellsPerRow: 5
    property AccentColorDialogModel model: AccentColorDialogModel {}

    // Its accessible name; the dialog shows no heading.
    title: dialog.model.titleText
    header: null
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 24
    bottomPadding: 8
    font: Theme.bodyMedium
    background: Rectangle {
        color: Theme.dialogBackground
        radius: 28
    }
    Overlay.modal: Rectangle {
        color: Theme.withAlpha(Theme.scrim, 0.32)
    }

    component ColorCell: AbstractButton {
        id: cell
        required property var modelData
        property bool selected: false
        implicitWidth: 40
        implicitHeight: 40
        text: modelData.hex
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: modelData.hex
        Accessible.selected: selected
        Accessible.onPressAction: if (enabled) clicked()
        contentItem: Text {
            text: cell.selected ? Icons.check : ""
            font.family: Icons.fontFamily
            font.pixelSize: 24
            color: cell.modelData.color.hslLightness > 0.6 ? "black" : "white"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 4
            color: cell.modelData.color
            border.color: cell.visualFocus ? Theme.primary : Theme.withAlpha(Theme.outline, 0.5)
            border.width: cell.visualFocus ? 2 : 1
        }
    }

    onAboutToShow: {
        model.start()
        picker.forceActiveFocus()
    }

    // The picker's copy and paste work on the hex code while no text field has the keys.
    Shortcut {
        sequences: [StandardKey.Copy] // qmllint disable unqualified
        enabled: dialog.opened && !hexField.activeFocus
        onActivated: dialog.model.copyHex()
    }
    Shortcut {
        sequences: [StandardKey.Paste] // qmllint disable unqualified
        enabled: dialog.opened && !hexField.activeFocus
        onActivated: dialog.model.pasteHex()
    }

    ColumnLayout {
        id: picker
        objectName: "accentPicker"
        spacing: 12
        focus: true
        width: dialog.columnWidth

        RowLayout {
            Layout.preferredWidth: dialog.columnWidth
            spacing: 0
            ButtonGroup { id: modes }
            Repeater {
                model: [
                    { mode: AccentColorDialogModel.Swatches, key: "swatches" },
                    { mode: AccentColorDialogModel.Wheel, key: "wheel" }
                ]
                delegate: Button {
                    id: modeButton
                    required property var modelData
                    objectName: "mode_" + modelData.key
                    Layout.fillWidth: true
                    text: modelData.key === "wheel" ? dialog.model.wheelText : dialog.model.swatchesText
                    font: Theme.labelLarge
                    Accessible.name: text
                    Accessible.onPressAction: if (enabled) clicked()
                    checkable: true
                    checked: dialog.model.mode === modeButton.modelData.mode
                    ButtonGroup.group: modes
                    onClicked: dialog.model.mode = modeButton.modelData.mode
                    contentItem: Text {
                        text: modeButton.text
                        font: modeButton.font
                        color: modeButton.checked ? Theme.onSecondaryContainer : Theme.onSurface
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                    background: Rectangle {
                        implicitHeight: 40
                        radius: 20
                        color: modeButton.checked ? Theme.secondaryContainer : "transparent"
                        border.color: modeButton.visualFocus ? Theme.primary : Theme.outline
                        border.width: modeButton.visualFocus ? 2 : 1
                    }
                }
            }
        }

        Grid {
            objectName: "swatchGrid"
            visible: dialog.model.mode === AccentColorDialogModel.Swatches
            columns: dialog.cellsPerRow
            spacing: dialog.cellSpacing
            Layout.alignment: Qt.AlignHCenter
            Repeater {
                model: dialog.model.swatches
                delegate: ColorCell {
                    id: swatchCell
                    required property int index
                    objectName: "swatch_" + index
                    selected: dialog.model.selectedSwatch === swatchCell.index
                    onClicked: dialog.model.chooseSwatch(swatchCell.index)
                }
            }
        }

        Grid {
            objectName: "shadeGrid"
            visible: dialog.model.mode === AccentColorDialogModel.Swatches
                     && dialog.model.shades.length > 0
            columns: dialog.cellsPerRow
            spacing: dialog.cellSpacing
            Layout.alignment: Qt.AlignHCenter
            Repeater {
                model: dialog.model.shades
                delegate: ColorCell {
                    id: shadeCell
                    required property int index
                    objectName: "shade_" + index
                    selected: dialog.model.selectedShade === shadeCell.index
                    onClicked: dialog.model.chooseShade(shadeCell.index)
                }
            }
        }

        ColorWheel {
            objectName: "colorWheel"
            visible: dialog.model.mode === AccentColorDialogModel.Wheel
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 216
            Layout.preferredHeight: 216
            Accessible.name: dialog.model.wheelText
            hue: dialog.model.wheelHue
            saturation: dialog.model.wheelSaturation
            value: dialog.model.wheelValue
            onPicked: (h, s, v) => dialog.model.chooseWheel(h, s, v)
        }

        RowLayout {
            Layout.preferredWidth: dialog.columnWidth
            spacing: 8
            Rectangle {
                implicitWidth: 32
                implicitHeight: 32
                radius: 16
                color: dialog.model.color
                border.color: Theme.outline
                Accessible.ignored: true
            }
            TextField {
                id: hexField
                objectName: "hexField"
                Layout.fillWidth: true
                text: dialog.model.hexText
                font: Theme.bodyLarge
                color: Theme.onSurface
                inputMethodHints: Qt.ImhPreferUppercase | Qt.ImhNoPredictiveText
                validator: RegularExpressionValidator { regularExpression: /#?[0-9A-Fa-f]{0,6}/ }
                Accessible.name: "#" + dialog.model.hexText
                // Only Enter or an edit chooses a colour: passing through the field (Tab, a
                // screen reader) must not turn dynamic colour off.
                property bool edited: false
                onTextEdited: edited = true
                onAccepted: submit()
                onEditingFinished: if (edited) submit()
                // An incomplete code is refused by putting the shown colour's code back.
                function submit() {
                    edited = false
                    if (!dialog.model.chooseHex(text))
                        text = Qt.binding(() => dialog.model.hexText)
                }
            }
            ToolButton {
                objectName: "copyHexButton"
                text: Icons.copy
                font.family: Icons.fontFamily
                font.pixelSize: 20
                Accessible.name: dialog.model.copyText
                Accessible.onPressAction: if (enabled) clicked()
                ToolTip.visible: hovered || visualFocus
                ToolTip.text: dialog.model.copyText
                onClicked: dialog.model.copyHex()
            }
        }

        AbstractButton {
            id: dynamicToggle
            objectName: "dynamicToggle"
            Layout.preferredWidth: dialog.columnWidth
            implicitHeight: 40
            text: dialog.model.dynamicColorText
            focusPolicy: Qt.StrongFocus
            Accessible.name: text
            Accessible.role: Accessible.CheckBox
            Accessible.checkable: true
            Accessible.checked: dialog.model.dynamicColor
            // A check box offers the toggle action; some readers send press instead.
            Accessible.onToggleAction: if (enabled) clicked()
            Accessible.onPressAction: if (enabled) clicked()
            onClicked: dialog.model.toggleDynamic()
            contentItem: Row {
                spacing: 12
                leftPadding: 4
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: dialog.model.dynamicColor ? Icons.checkBox : Icons.checkBoxBlank
                    font.family: Icons.fontFamily
                    font.pixelSize: 24
                    color: Theme.onSurfaceVariant
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: dynamicToggle.text
                    font: Theme.labelLarge
                    color: Theme.onSurfaceVariant
                }
            }
            background: Rectangle {
                radius: 20
                color: dynamicToggle.hovered ? Theme.withAlpha(Theme.onSurfaceVariant, 0.08)
                                             : "transparent"
                border.color: Theme.primary
                border.width: dynamicToggle.visualFocus ? 2 : 0
            }
        }
    }

    component TextAction: Button {
        id: action
        flat: true
        font: Theme.labelLarge
        Accessible.name: text
        Accessible.onPressAction: if (enabled) clicked()
        contentItem: Text {
            text: action.text
            font: action.font
            color: Theme.primary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        TextAction {
            objectName: "cancelButton"
            text: dialog.model.cancelText
            // Closes with no result, then puts back the colour stored at opening.
            onClicked: {
                dialog.close()
                dialog.model.cancel()
            }
        }
        TextAction {
            objectName: "confirmButton"
            Layout.rightMargin: 16
            text: dialog.model.confirmText
            onClicked: dialog.accept()
        }
    }
}
