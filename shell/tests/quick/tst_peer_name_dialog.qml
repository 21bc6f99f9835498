pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtTest
import Quorvane.Screens.Common
import Quorvane.Shell
import QuorvaneTest

// A question that names a peer's device keeps its buttons on the window whatever the peer
// calls itself.
TestCase {
    id: test
    name: "PeerNameDialog"
    when: windowShown

    function test_removal_question_keeps_its_buttons_on_screen_data() {
        return [
            { tag: "500 letters", alias: "W".repeat(500) },
            { tag: "500 words", alias: "Wide ".repeat(100) },
            { tag: "newlines", alias: "a\n".repeat(200) },
            { tag: "override", alias: "\u202E" + "x".repeat(300) }
        ]
    }
    function test_removal_question_keeps_its_buttons_on_screen(data) {
        const component = Qt.createComponent("qrc:/Quorvane/Shell/Main.qml")
        verify(component.status === Component.Ready, component.errorString())
        const win = createTemporaryObject(component, test, Object.assign({ width: 420, height: 420 }, Fixture.screenCores))
        win.visible = true
        tryVerify(() => findChild(win.contentItem, "homeShell") !== null)
        // The question as the paired devices page words it.
        Fixture.ask("confirm", {
            title: App.texts.format("devices.removeDeviceQuestion",
                                        { name: PeerText.isolated(data.alias) }),
            message: App.texts.texts["devices.removeDeviceExplanation"]
        })
        let dialog = null
        tryVerify(() => (dialog = findChild(win, "confirmDialog")) !== null)
        tryCompare(dialog, "opened", true)
        wait(50)
        for (const name of ["cancelButton", "confirmButton"]) {
            const button = findChild(dialog.footer, name)
            verify(button !== null, name)
            verify(button.visible, name)
            const at = button.mapToItem(null, 0, 0)
            verify(at.y >= 0 && at.y + button.height <= win.height,
                   name + " at " + at.y + " in a window " + win.height + " high")
            verify(at.x >= 0 && at.x + button.width <= win.width, name + " at x " + at.x)
        }
        keyClick(Qt.Key_Escape)
        tryCompare(App.dialogs, "openCount", 0)
    }
}
