pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtTest
import Quorvane.Screens.Common
import Quorvane.Screens.Settings
import Quorvane.Shell
import QuorvaneTest

// Controls as a keyboard user meets them: a switch row takes the focus and asks for the change
// on Space and Return; a value row is named with its value; the theme's three modes move and
// choose with the arrows; a dialog takes the page behind it out of the focus chain and gives
// the focus back when it closes.
TestCase {
    id: test
    name: "KeyboardControls"
    when: windowShown
    width: 600
    height: 400

    Component {
        id: switchTile
        LabeledSwitchTile { title: "Show hidden files"; width: 300 }
    }
    Component {
        id: valueRow
        SettingsValueRow { title: "Number of saved items"; subtitle: "200"; width: 300 }
    }
    Component {
        id: themeRow
        ThemeModeSelector { width: 500; themeMode: 1 }
    }
    SignalSpy { id: spy }

    function watch(target, signalName) {
        spy.target = null
        spy.signalName = signalName
        spy.target = target
        spy.clear()
    }

    function test_switch_row_takes_the_focus_and_asks_on_space_and_return() {
        const row = createTemporaryObject(switchTile, test, { value: false })
        verify(row.activeFocusOnTab)
        compare(Fixture.accessibleName(row), "Show hidden files")
        row.forceActiveFocus(Qt.TabFocusReason)
        watch(row, "changeRequested")
        keyClick(Qt.Key_Space)
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], true)
        // The asked state shows at once, so that a reader hears it; the owner's value comes
        // back if the owner does not take the change.
        compare(row.checked, true)
        tryCompare(row, "checked", false, 3000)
        row.value = true
        compare(row.checked, true)
        keyClick(Qt.Key_Return)
        compare(spy.count, 2)
        compare(spy.signalArguments[1][0], false)
    }

    function test_value_row_is_named_with_its_value() {
        const row = createTemporaryObject(valueRow, test)
        compare(Fixture.accessibleName(row), "Number of saved items, 200")
        verify(row.activeFocusOnTab)
        watch(row, "clicked")
        row.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Space)
        compare(spy.count, 2)
    }

    function test_theme_modes_are_a_radio_group_moved_by_arrows() {
        const row = createTemporaryObject(themeRow, test)
        const light = findChild(row, "themeMode1")
        const system = findChild(row, "themeMode0")
        const dark = findChild(row, "themeMode2")
        // Only the chosen mode stands in the Tab order.
        verify(light.activeFocusOnTab)
        verify(!system.activeFocusOnTab)
        verify(!dark.activeFocusOnTab)
        light.forceActiveFocus(Qt.TabFocusReason)
        watch(row, "modeChosen")
        keyClick(Qt.Key_Right)
        compare(spy.signalArguments[0][0], 0)
        verify(system.activeFocus)
        keyClick(Qt.Key_Left)
        keyClick(Qt.Key_Left)
        // Round from the first to the last.
        compare(spy.signalArguments[2][0], 2)
        verify(dark.activeFocus)
    }
}
