pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtTest
import Quorvane.Screens.Common
import Quorvane.Theme
import QuorvaneTest

// A screen reader's action on a switch row, a radio row and the accent dialog's controls does
// what a tap does.
TestCase {
    id: test
    name: "ControlActions"
    when: windowShown
    width: 400
    height: 300

    Component {
        id: switchTile
        LabeledSwitchTile { title: "Hide this device"; width: 300 }
    }
    Component {
        id: radioRow
        RadioOptionRow { label: "Read only"; value: true; width: 300 }
    }
    Component {
        id: accentDialog
        AccentColorDialog {}
    }
    SignalSpy { id: spy }

    function test_rows_answer_their_action_data() {
        return [
            { tag: "switch toggled", component: switchTile, signal: "changeRequested",
              action: "Toggle", argument: true },
            { tag: "radio toggled", component: radioRow, signal: "chosen", action: "Toggle",
              argument: true }
        ]
    }
    function test_rows_answer_their_action(data) {
        const row = createTemporaryObject(data.component, test)
        verify(row !== null)
        spy.target = null
        spy.signalName = data.signal
        spy.target = row
        spy.clear()
        compare(Fixture.pressAccessibly(row, data.action), "")
        tryCompare(spy, "count", 1)
        compare(spy.signalArguments[0][0], data.argument)
    }

    // The action reaches the control's own tap (with no preferences behind this theme a chosen
    // colour is not kept, so the tap is what is checked); the mode buttons also switch the mode.
    function test_accent_dialog_controls_answer_their_action() {
        const dialog = createTemporaryObject(accentDialog, test)
        dialog.open()
        tryCompare(dialog, "opened", true)
        const controls = [
            { name: "mode_wheel", action: "" },
            { name: "mode_swatches", action: "" },
            { name: "swatch_2", action: "" },
            { name: "copyHexButton", action: "" },
            { name: "dynamicToggle", action: "Toggle" }
        ]
        for (const control of controls) {
            const item = findChild(dialog.contentItem, control.name)
            verify(item !== null, control.name)
            spy.target = null
            spy.signalName = "clicked"
            spy.target = item
            spy.clear()
            compare(Fixture.pressAccessibly(item, control.action), "", control.name)
            tryCompare(spy, "count", 1)
            if (control.name === "mode_wheel")
                compare(dialog.model.mode, AccentColorDialogModel.Wheel)
        }
        compare(dialog.model.mode, AccentColorDialogModel.Swatches)

        compare(Fixture.pressAccessibly(findChild(dialog.footer, "confirmButton")), "")
        tryCompare(dialog, "visible", false)
    }
}
