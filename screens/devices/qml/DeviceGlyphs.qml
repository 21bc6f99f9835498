pragma Singleton
pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Theme

// The look of a device type: its icon, and the two card tints that tell paired and unpaired
// devices apart (each with the surface tint of a card raised three levels).
QtObject {
    // The device types in their enumeration order.
    readonly property int androidType: 0
    readonly property int iosType: 1
    readonly property int macType: 2
    readonly property int windowsType: 3
    readonly property int linuxType: 4
    readonly property int unknownType: 5
    readonly property int thisDeviceType: 6
    readonly property var glyphs: [Icons.deviceAndroid, Icons.deviceIos, Icons.deviceMac,
        Icons.deviceWindows, Icons.deviceLinux, Icons.deviceUnknown, Icons.thisDevice]
    readonly property real elevationTint: 0.11
    readonly property color pairedTint: Theme.blend(Theme.withAlpha(Theme.surfaceTint, elevationTint),
                                                    Theme.surfaceContainerLow)
    readonly property color unpairedTint: Theme.blend(Theme.withAlpha(Theme.surfaceTint, elevationTint),
                                                      Theme.surfaceContainerHighest)

    function icon(type) {
        return type >= 0 && type < glyphs.length ? glyphs[type] : glyphs[unknownType]
    }
}
