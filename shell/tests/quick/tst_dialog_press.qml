pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtTest
import Quorvane.Shell
import QuorvaneTest

// A screen reader's press on a dialog's button answers the question as a click does.
TestCase {
    id: test
    name: "DialogPress"
    when: windowShown

    function test_accessible_press_answers_the_dialog_data() {
        return [
            { tag: "message", kind: "message", dialog: "messageDialog", button: "messageButton",
              parameters: { heading: "Pair with Atlas?", buttonLabel: "Send Pairing Request" },
              answer: true },
            { tag: "confirm", kind: "confirm", dialog: "confirmDialog", button: "confirmButton",
              parameters: { title: "Delete?" }, answer: true },
            { tag: "cancel", kind: "confirm", dialog: "confirmDialog", button: "cancelButton",
              parameters: { title: "Delete?" }, answer: false }
        ]
    }
    function test_accessible_press_answers_the_dialog(data) {
        const component = Qt.createComponent("qrc:/Quorvane/Shell/Main.qml")
        verify(component.status === Component.Ready, component.errorString())
        const win = createTemporaryObject(component, test, Object.assign({ width: 1024, height: 700 }, Fixture.screenCores))
        win.visible = true
        tryVerify(() => findChild(win.contentItem, "homeShell") !== null)
        Fixture.ask(data.kind, data.parameters)
        let sheet = null
        tryVerify(() => (sheet = findChild(win, data.dialog)) !== null)
        tryCompare(sheet, "opened", true)
        const button = findChild(sheet.contentItem, data.button)
                || findChild(sheet.footer, data.button) || findChild(sheet, data.button)
        verify(button !== null)
        compare(Fixture.pressAccessibly(button), "")
        tryVerify(() => Fixture.answered())
        compare(Fixture.lastAnswer(), data.answer)
        tryCompare(App.dialogs, "openCount", 0)
    }
}
