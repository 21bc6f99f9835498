pragma ComponentBehavior: Bound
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
        win = createTemporaryObject(component, test, Object.assign({ width: width, height: 700 }, Fixture.screenCores))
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

    // Where a focused item sits: "appBar", "page", "fab", "bottomBar", "sidePanel" or "".
    function region(item) {
        for (let i = item; i; i = i.parent) {
            if (i.objectName === "fab") return "fab"
            if (i.objectName === "pageArea") return "page"
            if (i.objectName === "sidePanel") return "sidePanel"
            if (i.objectName.startsWith("bottomDestination")) return "bottomBar"
            if (i.objectName === "menuButton" || i.objectName === "settingsButton"
                    || i.objectName === "restartButton") return "appBar"
        }
        return ""
    }

    function test_tab_walks_the_app_bar_then_the_page_then_the_bottom_bar_data() {
        return [
            // The browse tab's floating button opens the quick options.
            { tag: "narrow", width: 500, tab: 0, regions: ["appBar", "page", "fab", "bottomBar"],
              first: ["menuButton", "settingsButton"],
              last: ["fab", "bottomDestination0", "bottomDestination1", "bottomDestination2"] },
            { tag: "narrow devices", width: 500, tab: 2,
              regions: ["appBar", "page", "fab", "bottomBar"],
              first: ["menuButton", "settingsButton"],
              last: ["fab", "bottomDestination0", "bottomDestination1", "bottomDestination2"] },
            { tag: "wide devices", width: 1000, tab: 2, regions: ["sidePanel", "page", "fab"],
              first: ["destination0", "destination1", "destination2", "destination3",
                      "destination4"],
              last: ["fab"] }
        ]
    }
    function test_tab_walks_the_app_bar_then_the_page_then_the_bottom_bar(data) {
        const home = openWindow(data.width)
        home.layout.setHomeTab(data.tab)
        tryCompare(home.layout, "currentTab", data.tab)
        // The keyboard starts on the first control, not nowhere.
        tryVerify(() => win.activeFocusItem && win.activeFocusItem.objectName === data.first[0])
        const items = [win.activeFocusItem]
        for (let i = 0; i < 60; ++i) {
            keyClick(Qt.Key_Tab)
            if (win.activeFocusItem === items[0]) break
            items.push(win.activeFocusItem)
        }
        verify(items.length < 60, "Tab goes round")
        const names = items.map(item => item.objectName)
        compare(names.slice(0, data.first.length), data.first)
        compare(names.slice(names.length - data.last.length), data.last)
        // Regions in reading order, each visited once, nothing outside them.
        const visited = []
        for (const item of items) {
            const r = region(item)
            verify(r !== "", "focus left the known regions at " + item)
            if (visited[visited.length - 1] !== r) visited.push(r)
        }
        compare(visited.filter(r => r !== "page"), data.regions.filter(r => r !== "page"))
        const pageAt = visited.indexOf("page")
        if (pageAt >= 0)
            compare(visited.lastIndexOf("page"), pageAt, "the page's controls are visited together")
        verify(pageAt < 0 || pageAt === data.regions.indexOf("page"), "the page comes after "
               + data.regions[data.regions.indexOf("page") - 1])
    }
}
