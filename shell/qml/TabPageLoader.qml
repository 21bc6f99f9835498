pragma ComponentBehavior: Bound
import QtQuick

// A home tab's page, made the first time its tab is shown and kept from then on: a tab comes
// back as it was left, and a tab never opened costs nothing.
Loader {
    id: root
    required property int index
    required property int currentTab
    property bool made: false
    active: root.made || root.currentTab === root.index
    onLoaded: root.made = true
}
