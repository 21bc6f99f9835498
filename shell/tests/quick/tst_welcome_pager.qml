pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtTest
import Quorvane.Screens.Common
import Quorvane.Shell

// The welcome pager as laid out: one page turn at a time from the button, the label on the
// last card cross-fading in over 250 ms, a busy bar's spinner in place of its label, and the
// card width in a wide and a narrow window.
TestCase {
    id: test
    name: "WelcomePager"
    when: windowShown
    width: 1000
    height: 700

    Component {
        id: pagerComponent
        WelcomePager {
            width: test.width
            height: test.height
            gate: App.state.welcome
        }
    }

    function button(pager) { return findChild(pager, "bottomBarButton") }

    function test_a_second_press_during_a_turn_does_nothing() {
        const pager = createTemporaryObject(pagerComponent, test)
        const model = pager.model
        compare(model.currentPage, 0)
        button(pager).clicked()
        verify(model.animating)
        button(pager).clicked()
        tryCompare(model, "animating", false, 2000)
        compare(model.currentPage, 1)
        compare(button(pager).text, App.texts.texts["common.next"])
        button(pager).clicked()
        tryCompare(model, "animating", false, 2000)
        compare(model.currentPage, 2)
        compare(button(pager).text, App.texts.texts["common.getStarted"])
    }

    Component {
        id: busyBar
        Item {
            width: 400
            height: 120
            PageBottomBar { busy: true; text: "Get started" }
        }
    }

    function test_the_label_cross_fades_to_get_started() {
        const pager = createTemporaryObject(pagerComponent, test)
        const bar = button(pager)
        compare(bar.textFadeMs, 250)
        pager.model.currentPage = 2
        compare(bar.text, App.texts.texts["common.getStarted"])
        const leaving = findChild(bar, "leavingLabel")
        compare(leaving.text, App.texts.texts["common.next"])
        verify(leaving.opacity > 0.5, "the old label is still there: " + leaving.opacity)
        wait(125)
        verify(leaving.opacity > 0 && leaving.opacity < 1, "halfway: " + leaving.opacity)
        tryCompare(leaving, "opacity", 0, 500)
    }

    function test_while_busy_the_spinner_replaces_the_label() {
        const holder = createTemporaryObject(busyBar, test)
        const bar = findChild(holder, "bottomBarButton")
        verify(!bar.enabled)
        verify(bar.busy, "the button shows its spinner")
        verify(!findChild(bar, "buttonLabel").visible, "no greyed label under the spinner")
        compare(bar.Accessible.name, "Get started")
    }

    function test_cards_take_their_share_of_the_window() {
        const pager = createTemporaryObject(pagerComponent, test)
        compare(pager.model.cardWidth, 440)
        fuzzyCompare(pager.model.viewportFraction, 0.44, 1e-6)
        verify(findChild(pager, "welcomeCards").height > 148)
        pager.width = 360
        fuzzyCompare(pager.model.viewportFraction, 0.88, 1e-2)
    }
}
