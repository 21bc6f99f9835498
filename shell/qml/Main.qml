// Not a bound component: the window is made by tests from their own context, which Qt 6.4
// refuses for a bound one; the ids its components use count as unqualified for qmllint.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.Screens.Common
import Quorvane.Screens.Devices
import Quorvane.Screens.Pairing
import Quorvane.Screens.Recent
import Quorvane.Screens.Settings
import Quorvane.Shell
import Quorvane.Theme

// The main window. It starts hidden; start-up decides whether to show it. The home page
// loads once the service registry is up; pages pushed over it (settings and about in the
// narrow layout) and dialogs lie above it, and Escape closes the top one.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Quorvane"
    width: 500
    height: 600
    visible: false
    color: Theme.surface
    font.family: Theme.fontFamily
    // Labels as they are written (Material 3); Qt's Material style would set buttons in capitals.
    font.capitalization: Font.MixedCase

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.onSurface

    // The keyboard's focus is always in view: a focused control inside a scrolled area (a
    // settings row below the fold) scrolls there.
    onActiveFocusItemChanged: ScreenReader.reveal(window.activeFocusItem)

    LayoutMirroring.enabled: App.rightToLeft
    LayoutMirroring.childrenInherit: true

    // The cores of the home page's screens, handed in by whoever makes the window.
    required property DevicesCore devicesCore
    required property RecentCore recentCore
    required property PairedDevicesController pairedDevices
    required property SettingsCore settingsCore
    required property WelcomeGate welcomeGate

    // Pushes a page of its own over the home page.
    function pushPage(name) {
        if (name === "settings")
            window.pushComponent(settingsPage, {})
        else if (name === "about")
            window.pushComponent(aboutPage, {})
    }
    // Qt 6.4 refuses to make a bound component in the StackView's own context: a page is made
    // here, in its component's, and goes when it leaves the stack. A page made again for a
    // window shown anew (`immediate`) is there at once, without its transition. The keyboard
    // goes to the new page's first control, and back to where it was when the page goes.
    // Runs `task` once the current event is handled.
    function later(task) {
        Qt.callLater(task) // qmllint disable
    }
    // qmllint disable unqualified
    function pushComponent(component, properties, immediate) {
        const page = component.createObject(null, properties)
        if (!page)
            return
        const before = window.activeFocusItem
        page.StackView.removed.connect(() => {
            page.destroy()
            Qt.callLater(() => ScreenReader.giveFocusBack(before, navigator.currentItem))
        })
        if (immediate)
            navigator.push(page, {}, StackView.Immediate)
        else
            navigator.push(page)
        Qt.callLater(() => {
            if (navigator.currentItem === page)
                ScreenReader.focusFirstIn(page)
        })
        return page
    }

    // What the window shows, kept when it is given back in the tray (see ShellState): the tab
    // and the pages over the home page that can be made again. A browser's device outlives
    // the window, so that its page comes back at its folder with its downloads going on; the
    // other pages (dialogs, the welcome, the uploads panel) close.
    // The home shell of the loaded page, or null; the loader's item is typed as an object, so
    // its shell alias is reached through an untyped argument.
    function shellOf(item) { return item ? item.shell : null }
    function homeShell() { return window.shellOf(homeLoader.item) }
    function saveView() {
        const pages = []
        for (let i = 1; i < navigator.depth; ++i) {
            const page = navigator.get(i, StackView.DontLoad)
            // Whoever waits for the share-folder page hears that it closed.
            if (page && page.answersWhenGone)
                page.finished()
            if (!page || !page.restoreKind)
                continue
            if (page.restoreKind !== "browser") {
                pages.push({ kind: page.restoreKind })
            } else if (page.device) {
                // The page must not hand its device back as it goes.
                page.listModel = null
                pages.push({ kind: "browser", device: page.device })
            }
        }
        const home = window.homeShell()
        return { tab: home ? home.layout.currentTab : 0, pages: pages }
    }
    // The tab a former window showed, chosen once this one drew its first frame (restoreTab):
    // before, the home page is not laid out at the window's size yet, and a tab that the narrow
    // layout has no place for (settings, about) would be left for browse.
    property int pendingTab: -1
    function restoreTab() {
        const home = window.homeShell()
        if (home && window.pendingTab >= 0)
            home.layout.setHomeTab(window.pendingTab)
        window.pendingTab = -1
    }
    function restoreView(view, home) {
        if (view.tab !== undefined)
            window.pendingTab = view.tab
        for (const page of view.pages || []) {
            if (page.kind === "browser")
                home.reopenBrowser(page.device)
            else if (page.kind === "licenses")
                window.pushComponent(licensesPage, {}, true)
            else if (page.kind === "settings")
                window.pushComponent(settingsPage, {}, true)
            else if (page.kind === "about")
                window.pushComponent(aboutPage, {}, true)
        }
    }

    // While a modal layer shows (a dialog, a sheet, a menu, the drawer), the pages behind it
    // are hidden: out of the focus chain and of the accessibility tree. A picture of them,
    // taken while they still showed, stands in their place, so that the screen looks the same.
    // Not a live one: hidden, the pages lay out without their bars (a page counts a hidden
    // header as none) and the picture would show them moved up.
    readonly property bool modalShown: ModalLayers.count > 0
    property bool sceneHidden: false
    onModalShownChanged: {
        if (!modalShown) {
            sceneHidden = false
            sceneBehindLayer.sourceItem = null
            return
        }
        sceneBehindLayer.sourceItem = scene
        sceneBehindLayer.scheduleUpdate()
        sceneHideAfterFrame.frames = 0
        sceneHideAfterFrame.enabled = true
    }
    Connections {
        id: sceneHideAfterFrame
        target: window
        enabled: false
        property int frames: 0
        // The picture is taken in the next frame; from the one after it, the pages can hide.
        function onAfterAnimating() {
            if (++sceneHideAfterFrame.frames < 2) {
                window.update()
                return
            }
            sceneHideAfterFrame.enabled = false
            window.sceneHidden = window.modalShown
        }
    }
    Item {
        id: scene
        objectName: "scene"
        anchors.fill: parent
        visible: !window.sceneHidden
        StackView {
            id: navigator
            objectName: "navigator"
            // A layer of no meaning of its own to a reader: Orca said "layered pane" as the
            // focus entered it, or came back to it.
            Accessible.ignored: true
            anchors.fill: parent
            initialItem: homeLoader
        }
    }
    ShaderEffectSource {
        id: sceneBehindLayer
        objectName: "sceneBehindLayer"
        anchors.fill: scene
        visible: window.modalShown
        live: false
    }

    Loader {
        id: homeLoader
        objectName: "homeLoader"
        active: App.state.ready
        sourceComponent: Item {
            readonly property alias shell: homeShell
            // A window made again shows what the one before it showed.
            Component.onCompleted: {
                const view = App.state.takeSavedView()
                if (view.pages !== undefined)
                    Qt.callLater(() => window.restoreView(view, homeShell))
            }
            // The snack bar keeps clear of the home page's bottom navigation bar while that shows.
            Binding {
                target: snackBar
                property: "bottomClearance"
                value: navigator.depth === 1 ? homeShell.bottomBarHeight : 0
            }
            HomeShell {
                id: homeShell
                anchors.fill: parent
                // Behind the welcome while it covers the window: out of the focus chain and of
                // the accessibility tree until it goes.
                visible: !welcomeLayer.covering
                devicesCore: window.devicesCore
                recentCore: window.recentCore
                pairedDevices: window.pairedDevices
                settingsCore: window.settingsCore
                welcomeGate: window.welcomeGate
                bottomOverlay: snackBar.visible ? snackBar.height : 0
                onPushPageRequested: page => window.pushPage(page)
                onPushComponentRequested: (component, properties) => window.pushComponent(component, properties)
                onRemakeComponentRequested: (component, properties) => window.pushComponent(component, properties, true)
                // A start without the welcome: the keyboard starts on the home page's first
                // control (the chosen tab), not nowhere; without a focus ring, as no key has
                // been pressed yet.
                Component.onCompleted: window.later(() => {
                    if (welcomeLayer.covering || navigator.depth !== 1)
                        return
                    const first = homeShell.nextItemInFocusChain(true)
                    for (let item = first; item; item = item.parent) {
                        if (item === homeShell) {
                            first.forceActiveFocus(Qt.OtherFocusReason)
                            return
                        }
                    }
                })
            }
            WelcomeLayer {
                id: welcomeLayer
                anchors.fill: parent
                // The welcome went: the keyboard goes to the home page's first control.
                onCoveringChanged: if (!covering) window.later(() => ScreenReader.focusFirstIn(homeShell))
                gate: App.state.welcome
                languagePicker: welcomeLanguagePicker
            }
        }
    }

    // The welcome's pages: the share-folder page (from the welcome, or from this computer's
    // row while it shares nothing) and the welcome again as a page of its own.
    Connections {
        target: App.state.welcome
        function onShareFolderPageRequested(title, ticket) {
            const page = window.pushComponent(shareFolderPage, { gate: App.state.welcome, pageTitle: title })
            if (page)
                page.finished.connect(() => App.state.welcome.shareFolderPageClosed(ticket))
            else
                App.state.welcome.shareFolderPageClosed(ticket)
        }
        function onWelcomePageRequested() {
            window.pushComponent(welcomePage, {})
        }
    }
    // The welcome's language picker: the stored language, and a choice stored through the
    // settings (the tray's labels follow the texts).
    Component {
        id: welcomeLanguagePicker
        LanguagePicker {
            id: picker
            objectName: "welcomeLanguage"
            readonly property SettingsPageModel settings: SettingsPageModel { core: window.settingsCore }
            selectedTag: settings.languageTag
            onChosen: tag => picker.settings.chooseLanguage(tag)
        }
    }
    Component {
        id: welcomePage
        WelcomePager {
            id: shownAgain
            objectName: "welcomeAgain"
            gate: App.state.welcome
            standalone: true
            focus: true
            languagePicker: welcomeLanguagePicker
            onFinished: if (navigator.currentItem === shownAgain) navigator.pop()
        }
    }

    Component {
        id: shareFolderPage
        ShareFolderOnboardingPage {
            readonly property bool answersWhenGone: true
            onCloseRequested: navigator.pop()
            // Rows without a tap action: the page is about choosing, not opening.
            sharedFoldersCard: Component { SharedFoldersCard { core: window.settingsCore; openOnTap: false } }
        }
    }

    Component {
        id: settingsPage
        PushedPage {
            objectName: "settingsPage"
            readonly property string restoreKind: "settings"
            title: App.texts.texts["settings.title"]
            onCloseRequested: navigator.pop()
            SettingsPage { anchors.fill: parent; core: window.settingsCore; standalone: true }
        }
    }
    Component {
        id: aboutPage
        AboutPage {
            readonly property string restoreKind: "about"
            standalone: true
            onCloseRequested: navigator.pop()
            onLicensesRequested: window.pushComponent(licensesPage, {})
        }
    }
    Component {
        id: licensesPage
        LicensesPage {
            readonly property string restoreKind: "licenses"
            onCloseRequested: navigator.pop()
        }
    }

    Shortcut {
        sequence: "Escape"
        // Open dialogs take Escape themselves; this pops a pushed page, unless the page's pop
        // guard turns it into a step of its own (`interceptBack` answers true).
        enabled: navigator.depth > 1 && App.dialogs.openCount === 0
        onActivated: {
            const page = navigator.currentItem
            if (page && typeof page.interceptBack === "function" && page.interceptBack())
                return
            navigator.pop()
        }
    }

    DialogLayer {
        anchors.fill: parent
        extraKinds: ({ "pairingApproval": approvalPage })
    }
    // The host's approval page of an incoming pairing request, over everything on screen.
    Component { id: approvalPage; PairingApprovalDialog { canHost: window.pairedDevices.canHost } }
    AppSnackBar {
        id: snackBar
    }
    LiveAnnouncer {
        id: liveAnnouncer
        // What was said is old news in another language once the language changes.
        Connections {
            target: App.texts
            function onTextsChanged() { liveAnnouncer.visible = false }
        }
    }
}
