import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.Screens.Browser
import Quorvane.Shell
import Quorvane.Theme

// The browser page pushed over a home page, with the main window's Escape shortcut that pops
// a pushed page, as the program has it.
ApplicationWindow {
    id: window
    required property BrowserPageSession session
    required property BrowserSettings settings
    property int removals: 0
    readonly property alias stack: stack
    width: 480
    height: 720
    visible: true
    color: Theme.surface
    font.family: Theme.fontFamily
    font.capitalization: Font.MixedCase
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.onSurface
    LayoutMirroring.enabled: App.rightToLeft
    LayoutMirroring.childrenInherit: true

    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        initialItem: Item { objectName: "home" }
        Component.onCompleted: push(pageComponent, {}, StackView.Immediate)
    }
    Component {
        id: pageComponent
        RemoteBrowserPage {
            session: window.session
            settings: window.settings
            onPageRemoved: window.removals++
        }
    }
    Shortcut {
        sequence: "Escape"
        enabled: stack.depth > 1
        onActivated: {
            const page = stack.currentItem
            if (page && typeof page.interceptBack === "function" && page.interceptBack())
                return
            stack.pop()
        }
    }
}
