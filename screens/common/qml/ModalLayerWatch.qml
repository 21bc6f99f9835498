pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Quorvane.Screens.Common

// Makes a popup (dialog, sheet, menu) modal for the keyboard and for screen readers: while it
// shows, the window hides what lies behind it (ModalLayers); as it opens, its first control
// takes the focus, so that the reader says the popup's name with it; when it closes, the focus
// goes back to where it was. Put one inside each popup: `ModalLayerWatch { popup: root }`.
QtObject {
    id: watch
    required property T.Popup popup
    // Off for menus, whose own keys choose their first item.
    property bool focusFirst: true
    property Item focusBefore: null

    readonly property Connections connections: Connections {
        target: watch.popup
        function onAboutToShow() {
            watch.focusBefore = ModalLayers.focusedItemOf(watch.popup.parent)
            ModalLayers.setShown(watch.popup, true)
        }
        function onOpened() {
            if (watch.focusFirst && watch.popup.contentItem)
                ScreenReader.enterLayer(watch.popup.contentItem.parent)
        }
        function onClosed() {
            ModalLayers.setShown(watch.popup, false)
            // Once the window's content shows again.
            const before = watch.focusBefore
            Qt.callLater(() => ScreenReader.giveFocusBack(before, null))
        }
    }
    Component.onDestruction: ModalLayers.setShown(watch.popup, false)
}
