pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Screens.Devices

// Opens the pair-device dialog and, from it, the add-by-address dialog; each is made when
// shown and gone once closed.
Item {
    id: root
    // The core the dialogs reach.
    required property DevicesCore core
    function openPairDevice() { show(pairDevice) }
    function openAddByAddress() { show(addByAddress) }
    function show(component) {
        const dialog = component.createObject(root)
        dialog.finished.connect(() => dialog.destroy(500))
        dialog.open()
        return dialog
    }

    Component {
        id: pairDevice
        PairDeviceDialog {
            core: root.core
            onAddByAddressRequested: root.openAddByAddress()
        }
    }
    Component {
        id: addByAddress
        AddDeviceByAddressDialog { core: root.core }
    }
}
