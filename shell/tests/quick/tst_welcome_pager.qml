import QtQuick
import QtQuick.Controls
import QtTest
import Quorvane.Shell

// The welcome pager as laid out: one page turn at a time from the button, the label on the
// last card, and the card width in a wide and a narrow window.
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

    function test_cards_take_their_share_of_the_window() {
        const pager = createTemporaryObject(pagerComponent, test)
        compare(pager.model.cardWidth, 440)
        fuzzyCompare(pager.model.viewportFraction, 0.44, 1e-6)
        verify(findChild(pager, "welcomeCards").height > 148)
        pager.width = 360
        fuzzyCompare(pager.model.viewportFraction, 0.88, 1e-2)
    }
}
