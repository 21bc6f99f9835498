pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Shell

// Shows the dialogs the program asks for (App.dialogs), each as the dialog of its kind, and
// answers with its result. A request its caller gave up on closes its dialog. Screens
// modules add their own kinds through `extraKinds` (kind to Component).
Item {
    id: root
    property var shown: ({})
    property var extraKinds: ({})

    readonly property var kinds: ({
        "confirm": confirm,
        "uploadConflict": uploadConflict,
        "nameInput": nameInput,
        "message": message
    })

    Component { id: confirm; ConfirmDialog {} }
    Component { id: uploadConflict; UploadConflictDialog {} }
    Component { id: nameInput; NameInputDialog {} }
    Component { id: message; MessageDialog {} }

    Connections {
        target: App.dialogs
        function onOpened(id, kind, parameters) {
            const component = root.kinds[kind] || root.extraKinds[kind]
            if (!component) {
                App.dialogs.respond(id, undefined)
                return
            }
            const dialog = component.createObject(root, parameters)
            root.shown[id] = dialog
            dialog.finished.connect(result => {
                delete root.shown[id]
                App.dialogs.respond(id, result)
                dialog.destroy(500)
            })
            dialog.open()
        }
        function onClosed(id) {
            const dialog = root.shown[id]
            if (dialog) dialog.close()
        }
    }
}
