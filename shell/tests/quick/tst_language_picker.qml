// Not a bound component: its components are made outside their creation context (createTemporaryObject), which Qt 6.4 refuses for a bound one.
import QtQuick
import QtQuick.Controls
import QtTest
import Quorvane.Screens.Settings
import Quorvane.Shell
import QuorvaneTest

// The welcome's language picker by keyboard: its place in the top bar's reading order, the
// list opened (never a language switched by a bare arrow key), a choice handed on without the
// picker storing it, Escape leaving everything as it was; and its place beside the close
// button in a narrow window.
TestCase {
    id: test
    name: "LanguagePicker"
    when: windowShown
    width: 1000
    height: 700
    // Shown, so that its controls take part in the window's focus chain.
    visible: true

    property string stored: ""
    property var chosen: []

    Component {
        id: pagerComponent
        WelcomePager {
            width: test.width
            height: test.height
            gate: App.state.welcome
            languagePicker: Component {
                LanguagePicker {
                    selectedTag: test.stored
                    onChosen: tag => test.chosen.push(tag)
                }
            }
        }
    }

    function init() {
        stored = ""
        chosen = []
    }

    function openPicker() {
        const pager = createTemporaryObject(pagerComponent, test)
        const picker = findChild(pager, "languagePicker")
        verify(picker)
        picker.forceActiveFocus()
        verify(picker.activeFocus)
        return picker
    }

    function test_reading_order_is_picker_then_close_button() {
        const picker = openPicker()
        const close = findChild(test, "welcomeClose")
        keyClick(Qt.Key_Tab)
        verify(close.activeFocus)
        keyClick(Qt.Key_Backtab)
        verify(picker.activeFocus)
    }

    function test_arrow_keys_open_the_list_and_enter_hands_the_choice_on() {
        const picker = openPicker()
        keyClick(Qt.Key_Down)
        tryVerify(() => picker.popup.opened)
        compare(test.chosen.length, 0)
        const first = picker.highlightedIndex
        keyClick(Qt.Key_Down)
        compare(picker.highlightedIndex, first + 1)
        keyClick(Qt.Key_Return)
        tryVerify(() => !picker.popup.visible)
        compare(test.chosen, [picker.model.tagAt(first + 1)])
        // Nothing is stored by the picker: it still shows the stored choice (none).
        compare(picker.currentIndex, -1)
        verify(picker.activeFocus)
    }

    function test_escape_closes_the_list_without_a_choice() {
        const picker = openPicker()
        keyClick(Qt.Key_Space)
        tryVerify(() => picker.popup.opened)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !picker.popup.visible)
        compare(test.chosen.length, 0)
        verify(picker.activeFocus)
    }

    function test_a_screen_reader_press_opens_the_list() {
        const picker = openPicker()
        compare(Fixture.pressAccessibly(picker), "")
        tryVerify(() => picker.popup.opened)
        compare(picker.count, 22)
    }

    function test_shows_the_stored_language_else_the_one_in_use() {
        const picker = openPicker()
        compare(picker.currentIndex, -1)
        compare(picker.displayText, picker.model.hintName)
        compare(picker.model.tagAt(picker.model.hintIndex), App.texts.locale)
        test.stored = "ja"
        compare(picker.currentIndex, 10)
        compare(picker.model.hintCode, "JA")
    }

    function test_a_narrow_window_keeps_the_picker_clear_of_the_close_button() {
        test.width = 360
        const picker = openPicker()
        const close = findChild(test, "welcomeClose")
        const pickerRight = picker.mapToItem(test, picker.width, 0).x
        const closeLeft = close.mapToItem(test, 0, 0).x
        verify(picker.width > 200, "picker width " + picker.width)
        verify(pickerRight <= closeLeft, pickerRight + " > " + closeLeft)
        test.width = 1000
    }
}
