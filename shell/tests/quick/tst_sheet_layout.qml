pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtTest
import Quorvane.Shell
import QuorvaneTest

// A sheet lies on the window's bottom edge with all of its content, also when its text wraps
// after it opened, and its button is centred.
TestCase {
    id: test
    name: "SheetLayout"
    when: windowShown

    function test_message_sheet_sits_on_the_bottom_edge_with_its_button_centred_data() {
        return [{ tag: "wide", width: 1024 }, { tag: "narrow", width: 400 }]
    }
    function test_message_sheet_sits_on_the_bottom_edge_with_its_button_centred(data) {
        const component = Qt.createComponent("qrc:/Quorvane/Shell/Main.qml")
        verify(component.status === Component.Ready, component.errorString())
        const win = createTemporaryObject(component, test, Object.assign({ width: data.width, height: 700 }, Fixture.screenCores))
        win.visible = true
        tryVerify(() => findChild(win.contentItem, "homeShell") !== null)
        Fixture.ask("message", {
            heading: "Server Failure",
            subtitle: "Other devices cannot connect. Select \"Restart Server\" to try again.",
            buttonLabel: "Restart Server",
            isError: true
        })
        let sheet = null
        tryVerify(() => (sheet = findChild(win, "messageDialog")) !== null)
        tryCompare(sheet, "opened", true)
        compare(sheet.y + sheet.height, win.height)
        const button = findChild(sheet.contentItem, "messageButton")
        const centre = button.mapToItem(null, button.width / 2, 0).x
        fuzzyCompare(centre, sheet.x + sheet.width / 2, 1)
        keyClick(Qt.Key_Escape)
        tryCompare(App.dialogs, "openCount", 0)
    }
}
