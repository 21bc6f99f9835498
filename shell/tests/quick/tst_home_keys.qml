import QtQuick
import QtQuick.Controls
import QtTest
import Quorvane.Shell
import QuorvaneTest

// The main window's keys: Escape closes the top dialog, then the pushed page; the drawer opens
// and picks a tab; Tab walks the controls in reading order.
TestCase {
    id: test
    name: "HomeKeys"
    when: windowShown

    property var win: null
    readonly property var texts: App.texts.texts

    function openWindow(width) {
        const component = Qt.createComponent("qrc:/Quorvane/Shell/Main.qml")
        verify(component.status === Component.Ready, component.errorString())
        win = createTemporaryObject(component, test, { width: width, height: 700 })
        win.visible = true
        win.requestActivate()
        tryVerify(() => win.active)
        tryVerify(() => item("homeShell") !== null)
        return item("homeShell")
    }
    function item(name, parent) { return findChild(parent || win.contentItem, name) }
    function navigator() { return item("navigator") }
    function drawer() { return item("drawer", item("homeShell")) }
    function focusName() { return win.activeFocusItem ? win.activeFocusItem.objectName : "" }

    function test_escape_closes_the_top_dialog_then_the_page() {
        openWindow(500)
        win.pushPage("about")
        tryCompare(navigator(), "depth", 2)
        Fixture.ask("confirm", { title: "Delete?", message: "a.txt" })
        tryCompare(App.dialogs, "openCount", 1)

        keyClick(Qt.Key_Escape)
        tryCompare(App.dialogs, "openCount", 0)
        verify(Fixture.answered())
        compare(Fixture.lastAnswer(), undefined)  // dismissed
        compare(navigator().depth, 2)

        keyClick(Qt.Key_Escape)
        tryCompare(navigator(), "depth", 1)
        keyClick(Qt.Key_Escape)  // nothing left to close
        compare(navigator().depth, 1)
    }

    function test_drawer_opens_from_the_menu_and_picks_a_tab() {
        const home = openWindow(500)
        mouseClick(item("menuButton"))
        tryCompare(drawer(), "opened", true)
        // Escape closes the drawer as it does any top popup.
        keyClick(Qt.Key_Escape)
        tryCompare(drawer(), "visible", false)

        mouseClick(item("menuButton"))
        tryCompare(drawer(), "opened", true)
        const recents = item("destination1", drawer().contentItem)
        mouseClick(recents)
        tryCompare(drawer(), "visible", false)
        compare(home.layout.currentTab, 1)
        compare(item("appBarTitle").text, texts["transfers.recents"])

        // By keyboard: the drawer takes the focus, Tab reaches a destination, space picks it.
        mouseClick(item("menuButton"))
        tryCompare(drawer(), "opened", true)
        const devices = item("destination2", drawer().contentItem)
        for (let i = 0; i < 6 && !devices.activeFocus; ++i)
            keyClick(Qt.Key_Tab)
        verify(devices.activeFocus, "Tab reaches the devices destination")
        keyClick(Qt.Key_Space)
        tryCompare(drawer(), "visible", false)
        compare(home.layout.currentTab, 2)

        // The about destination pushes the about page over the home page.
        mouseClick(item("menuButton"))
        tryCompare(drawer(), "opened", true)
        mouseClick(item("destination4", drawer().contentItem))
        tryCompare(navigator(), "depth", 2)
        compare(home.layout.currentTab, 2)
    }

    function test_tab_walks_the_app_bar_then_the_page_then_the_bottom_bar_data() {
        return [
            { tag: "narrow", width: 500,
              order: ["menuButton", "settingsButton", "fab", "bottomDestination0",
                      "bottomDestination1", "bottomDestination2"] },
            { tag: "wide", width: 1000,
              order: ["destination0", "destination1", "destination2", "destination3",
                      "destination4", "fab"] }
        ]
    }
    function test_tab_walks_the_app_bar_then_the_page_then_the_bottom_bar(data) {
        openWindow(data.width)
        // One full round of Tab: the page's own controls come between the named stops, which
        // must appear in this order, and the round ends where it started.
        keyClick(Qt.Key_Tab)
        const first = focusName()
        const seen = [first]
        for (let i = 0; i < 60; ++i) {
            keyClick(Qt.Key_Tab)
            if (focusName() === first)
                break
            seen.push(focusName())
        }
        compare(focusName(), first, "the walk goes round")
        compare(first, data.order[0])
        let at = 0
        for (let i = 0; i < seen.length && at < data.order.length; ++i) {
            if (seen[i] === data.order[at])
                ++at
        }
        compare(at, data.order.length, "in order: " + data.order + " within " + seen)
    }
}
