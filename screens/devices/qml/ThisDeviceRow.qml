pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Screens.Devices

// The card of this computer: named after the type "this device", with its platform and its
// own name where peer cards show their address. Never marked as unpaired.
DeviceCard {
    id: root
    property int thisDeviceType: DeviceGlyphs.windowsType
    property string deviceModel
    property string alias

    title: DeviceRules.typeLabels[DeviceGlyphs.thisDeviceType]
    unpaired: false
    deviceType: thisDeviceType
    subtitles: [deviceModel !== "" ? deviceModel : DeviceRules.typeLabels[thisDeviceType], alias]
}
