pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtTest
import Quorvane.Screens.Common
import Quorvane.Screens.Devices
import Quorvane.Theme
import QuorvaneTest

// What a screen reader learns of controls that show a value: a progress bar's percent in the
// shown language, the colour wheel's colour and its hue actions, and the reorder handle's keys
// and move actions.
TestCase {
    id: test
    name: "AccessibleValues"
    when: windowShown
    width: 400
    height: 400

    Component {
        id: progress
        RoundedProgressBar { width: 200; value: 0.424 }
    }
    Component {
        id: wheel
        ColorWheel { hue: 0; saturation: 1; value: 1 }
    }
    Component {
        id: list
        ReorderableCardList {
            width: 300
            height: 300
            items: ["a", "b", "c"]
            rowDelegate: Row {
                required property var reorderRow
                Label { text: reorderRow.rowModel.modelData; width: 200 }
                ReorderDragHandle { objectName: "handle_" + reorderRow.rowModel.modelData; row: reorderRow }
            }
        }
    }
    SignalSpy { id: spy }

    function cleanup() {
        Fixture.setLanguage("en")
    }

    function test_progress_reads_the_translated_percent() {
        const bar = createTemporaryObject(progress, test)
        compare(Fixture.accessibleName(bar), "42%")
        Fixture.setLanguage("tr")
        // A language switch reaches the name without a new value.
        tryVerify(() => Fixture.accessibleName(bar) === "%42", 2000, Fixture.accessibleName(bar))
    }

    function test_wheel_tells_its_colour_and_turns_by_its_actions() {
        const w = createTemporaryObject(wheel, test)
        compare(Fixture.accessibleDescription(w), "#ff0000")
        spy.target = w
        spy.signalName = "picked"
        spy.clear()
        compare(Fixture.pressAccessibly(w, Fixture.increaseAction()), "")
        compare(spy.count, 1)
        verify(spy.signalArguments[0][0] > 0, "the hue turned")
    }

    function test_handle_tells_its_keys_and_moves_its_row() {
        const l = createTemporaryObject(list, test)
        tryVerify(() => findChild(l, "handle_a") !== null)
        const handle = findChild(l, "handle_a")
        verify(Fixture.accessibleDescription(handle).indexOf("Ctrl") >= 0)
        spy.target = l
        spy.signalName = "moveRequested"
        spy.clear()
        compare(Fixture.pressAccessibly(handle, Fixture.scrollDownAction()), "")
        compare(spy.count, 1)
        compare([spy.signalArguments[0][0], spy.signalArguments[0][1]], [0, 1])
        compare(Fixture.pressAccessibly(findChild(l, "handle_a"), Fixture.scrollUpAction()), "")
        compare([spy.signalArguments[1][0], spy.signalArguments[1][1]], [1, 0])
    }
}
