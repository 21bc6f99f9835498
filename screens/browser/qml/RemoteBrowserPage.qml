pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.Screens.Browser
import Quorvane.Screens.Common
import Quorvane.Screens.Transfers
import Quorvane.Shell
import Quorvane.Theme

// The file browser of an opened device: the app bar (normal, search or selection), the
// breadcrumb, the truncated notice, the entries as a list or a grid (or the loading, error
// and empty views), the bottom bar and the layout button that hide while scrolling down,
// and the scroll-to-top strip. Back, Escape and the mouse's back button go through the
// controller's pop guard; the page pops itself when the controller lets it.
Page {
    id: root
    objectName: "remoteBrowserPage"
    required property BrowserPageSession session
    required property BrowserSettings settings
    // Told once the page has left the stack.
    signal pageRemoved()
    // Takes the files dropped on the page and opens their uploads panel (none: no drops).
    property BrowserUploads uploads

    readonly property BrowserController controller: session.controller
    readonly property BrowserActions actions: session.actions
    readonly property var texts: App.texts.texts
    readonly property bool wide: (Window.window ? Window.window.width : width) >= 700
    readonly property bool roomy: wide || width >= 500
    readonly property real systemBottomInset: 0
    readonly property real barHeight: systemBottomInset + 56
    readonly property real insetBump: systemBottomInset > 0 ? 12 : 0
    readonly property real leadingInset: controller.gridView ? 4 : (roomy ? Math.max(16, (width - Theme.maxContentWidth) / 2) : 4)
    readonly property bool insideRoot: !controller.atRoots
    readonly property bool writable: insideRoot && controller.canWrite
    readonly property bool showBars: controller.barsVisible && !controller.selectionMode
    readonly property bool showScrollToTop: !controller.selectionMode && !controller.barsVisible
    readonly property var selectionBar: EntryRules.selectionBar(!controller.isLocal, insideRoot,
        controller.canWrite, session.visibleCount, controller.selectedCount, session.selectionHasFile)
    readonly property Flickable entryView: content.shows === "grid" ? grid
                                           : content.shows === "list" ? list : null

    // The pop guard: the back button, Escape and the mouse's back button come here. False
    // when the page may be popped by whoever asked.
    function interceptBack() {
        return controller.interceptPop()
    }
    function goBack() {
        if (!controller.interceptPop() && StackView.view)
            StackView.view.pop()
    }
    function entryMenuChosen(key, action) {
        actions.runEntryMenuAction(key, action)
    }
    function cancelEntryDownload(key) {
        actions.cancelDownloadAction(key)
    }
    // The breadcrumb's end, reached by a scroll rather than a jump.
    function scrollBreadcrumbToEnd() {
        breadcrumbScroll.stop()
        const from = breadcrumb.contentX
        breadcrumb.positionViewAtEnd()
        const to = breadcrumb.contentX
        if (Math.abs(to - from) < 1)
            return
        breadcrumb.contentX = from
        breadcrumbScroll.from = from
        breadcrumbScroll.to = to
        breadcrumbScroll.start()
    }
    // The keyboard works in the entries: the keyboard's entry takes the focus, so that screen
    // readers read it. Set by the page's keys, cleared when the focus goes to another control.
    property bool entryKeyboard: false
    readonly property var navigationKeys: [Qt.Key_Up, Qt.Key_Down, Qt.Key_Left, Qt.Key_Right,
        Qt.Key_Home, Qt.Key_End, Qt.Key_PageUp, Qt.Key_PageDown, Qt.Key_Return, Qt.Key_Enter,
        Qt.Key_Space, Qt.Key_Backspace, Qt.Key_Back]
    readonly property Item keyboardItem: root.Window.activeFocusItem
    onKeyboardItemChanged: {
        // A menu or dialog over the page takes the focus for a while and gives it back.
        if (keyboardItem && !inEntries(keyboardItem) && ModalLayers.count === 0)
            entryKeyboard = false
    }
    function inEntries(item: Item): bool {
        for (let at = item; at; at = at.parent) {
            if (at === list || at === grid)
                return true
        }
        return item === pageFocus
    }
    // The tile of the keyboard's entry, once the view has made it (the reveal scrolls to it).
    function focusedTile(): Item {
        if (!entryView || root.controller.focusedKey === "")
            return null
        const row = root.controller.entries.rowOf(root.controller.focusedKey)
        if (row < 0)
            return null
        return entryView === grid ? grid.itemAtIndex(row) : list.itemAtIndex(row)
    }
    function focusEntryTile(attempt: int) {
        if (!entryKeyboard || root.controller.focusedKey === "")
            return
        const tile = focusedTile()
        if (tile) {
            tile.forceActiveFocus()
        } else if (attempt < 20) {
            tileFocusRetry.attempt = attempt + 1
            tileFocusRetry.restart()
        }
    }
    Timer {
        id: tileFocusRetry
        property int attempt: 0
        interval: 20
        onTriggered: root.focusEntryTile(attempt)
    }

    function scrollToTop() {
        if (!entryView)
            return
        controller.showBars()
        scrollAnimation.to = entryView.originY
        scrollAnimation.restart()
    }

    Accessible.role: Accessible.Pane
    Accessible.name: controller.displayName
    padding: 0
    background: Rectangle { color: Theme.surface }
    focus: true

    // The width may change while the page is made, before its session is bound.
    onWidthChanged: if (controller) controller.setWindowMetrics(Window.window ? Window.window.width : width, 0, 0)
    Component.onCompleted: {
        controller.setWindowMetrics(Window.window ? Window.window.width : width, 0, 0)
        pageFocus.forceActiveFocus()
        slideIn.start()
    }
    StackView.onRemoved: {
        session.pageRemoved()
        root.pageRemoved()
    }
    Binding { target: root.controller; property: "gridView"; value: root.settings.gridView }
    Binding { target: root.controller; property: "confirmClose"; value: root.settings.confirmFileBrowserClose }
    Binding { target: root.controller; property: "openWithSingleClick"; value: root.settings.openFilesWithSingleClick }
    Binding { target: root.controller; property: "rightToLeft"; value: App.rightToLeft }
    Binding { target: root.controller; property: "languageTag"; value: App.texts.locale }
    Binding { target: root.session; property: "entryView"; value: root.entryView }

    // A new folder's rows come first: the rows the views keep ready beyond their edges are
    // made once the frame that shows the new ones is on screen.
    readonly property int rowBuffer: 320
    property bool newRowsFirst: false
    Connections {
        target: root.controller.entries
        function onModelAboutToBeReset() {
            root.newRowsFirst = true
            root.holdKeyboard(-1)
        }
        // The tile with the keyboard about to go (a delete, a rename): the holder keeps the
        // keyboard in the page meanwhile, and gives it to an entry once the rows settled.
        function onRowsAboutToBeRemoved(parent, first, last) {
            const row = root.keyboardRow()
            if (row >= first && row <= last)
                root.holdKeyboard(first)
        }
    }
    // The row of the tile that has the keyboard (-1: none).
    function keyboardRow(): int {
        for (let at = keyboardItem; at; at = at.parent) {
            if (at.parent === list.contentItem || at.parent === grid.contentItem) {
                const row = at as EntryListTile
                const cell = at as EntryGridTile
                return row ? row.index : cell ? cell.index : -1
            }
        }
        return -1
    }
    // The row whose entry takes the keyboard once the rows settled (-1: none).
    property int refocusRow: -1
    function holdKeyboard(row: int) {
        if (!entryKeyboard)
            return
        if (keyboardItem && inEntries(keyboardItem))
            pageFocus.forceActiveFocus()
        if (row >= 0)
            refocusTimer.restart()
        refocusRow = row
    }
    Timer {
        // Once the model's whole change (a rename removes and inserts) is done.
        id: refocusTimer
        interval: 0
        onTriggered: root.refocusAfterRemoval()
    }
    // The keyboard's entry when it is still there (renamed), else the one now in its place.
    function refocusAfterRemoval() {
        const row = refocusRow
        refocusRow = -1
        if (row < 0 || root.session.visibleCount === 0)
            return
        if (root.controller.entries.rowOf(root.controller.focusedKey) >= 0)
            focusEntryTile(0)
        else
            root.controller.focusPosition(Math.min(row, root.session.visibleCount - 1))
    }
    Connections {
        target: root.Window.window
        enabled: root.newRowsFirst
        function onFrameSwapped() { rowBufferTimer.start() }
    }
    Timer {
        // After the frame, from the event loop: the frame is not held up by those rows.
        id: rowBufferTimer
        interval: 0
        onTriggered: root.newRowsFirst = false
    }

    // Pushed from the bottom edge.
    transform: Translate { id: slide; y: 0 }
    NumberAnimation {
        id: slideIn
        target: slide
        property: "y"
        from: root.height
        to: 0
        duration: 300
        easing.type: Easing.OutCubic
    }
    NumberAnimation {
        id: breadcrumbScroll
        objectName: "breadcrumbScroll"
        target: breadcrumb
        property: "contentX"
        duration: 350
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.4, 0.0, 0.2, 1.0, 1.0, 1.0]
    }
    NumberAnimation {
        id: scrollAnimation
        target: root.entryView
        property: "contentY"
        duration: 500
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.4, 0.0, 0.2, 1.0, 1.0, 1.0]
    }

    Connections {
        target: root.controller
        function onPopPage() { if (root.StackView.view) root.StackView.view.pop() }
        function onPageFocusRequested() { pageFocus.forceActiveFocus() }
        function onSearchFocusRequested() { searchField.forceActiveFocus() }
        function onBreadcrumbToEnd() {
            root.scrollBreadcrumbToEnd()
            // After a move from the keys the keyboard's entry lands in the new location.
            if (root.entryKeyboard)
                root.controller.focusLanding()
        }
        function onFocusedKeyChanged() { root.focusEntryTile(0) }
        function onCloseConfirmationRequested(mentionTemporaryDownloads) {
            closeQuestion.message = mentionTemporaryDownloads ? root.texts["transfers.downloadsAreTemporary"] : ""
            closeQuestion.answered = false
            closeQuestion.open()
        }
        // What a sighted user sees as the tile's done mark.
        function onDownloadFinished(name) {
            ScreenReader.announce(PeerText.clean(name, 1) + ", " + root.texts["transfers.actionDownloaded"])
        }
        function onErrorSnackRequested(text) { App.snacks.showError(text) }
        function onInfoSnackRequested(text) { App.snacks.showMessage(text) }
    }
    ConfirmDialog {
        id: closeQuestion
        title: root.texts["browser.closeBrowserTitle"]
        onFinished: result => root.controller.answerCloseConfirmation(result === true)
    }

    // The page's focus holder: the browser's keys while the page or something in it has the
    // keyboard focus.
    // A plain item rather than a focus scope: taking the focus back from the search field must
    // land on the holder itself.
    Item {
        id: pageFocus
        objectName: "browserFocus"
        anchors.fill: parent
        focus: true
        // Escape is the page's own: the window's shortcut would pop the page past its guard.
        Keys.onShortcutOverride: event => { event.accepted = event.key === Qt.Key_Escape }
        Keys.onPressed: event => {
            // The focused entry's menu: the menu key, or Shift+F10.
            if (event.key === Qt.Key_Menu
                    || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                const tile = root.focusedTile()
                const row = tile as EntryListTile
                const cell = tile as EntryGridTile
                if (row)
                    row.openMenu()
                else if (cell)
                    cell.openMenu()
                event.accepted = true
                return
            }
            if (root.navigationKeys.indexOf(event.key) >= 0)
                root.entryKeyboard = true
            const handled = root.controller.handleBrowserKey(event.key, event.modifiers, event.text,
                                                             event.isAutoRepeat ? 1 : 0, true)
            if (!handled && event.key === Qt.Key_Escape && !event.isAutoRepeat)
                root.goBack()
            event.accepted = handled || event.key === Qt.Key_Escape
        }
        Keys.onReleased: event => {
            event.accepted = root.controller.handleBrowserKey(event.key, event.modifiers, event.text, 2, true)
        }

        MouseArea {
            // The mouse's back button goes through the pop guard like Escape.
            anchors.fill: parent
            acceptedButtons: Qt.BackButton
            onClicked: root.goBack()
        }

        GradientBackground {
            anchors.fill: parent
            pageWidth: root.width
            pageHeight: root.height
            // The page's own surface under the gradient, in one opaque picture.
            baseColor: Theme.surface
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            // ---- app bar ----
            ToolBar {
                id: appBar
                objectName: "browserAppBar"
                Layout.fillWidth: true
                Layout.preferredHeight: 56
                Material.elevation: 0
                background: GradientBarBackground { pageWidth: root.width; pageHeight: root.height }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: root.controller.searchOpen && !root.controller.selectionMode ? 0 : 4
                    anchors.rightMargin: root.controller.searchOpen && !root.controller.selectionMode ? 0 : 4
                    spacing: root.controller.searchOpen && !root.controller.selectionMode ? 0 : 4

                    // selection mode
                    IconButton {
                        objectName: "leaveSelectionButton"
                        visible: root.controller.selectionMode
                        glyph: Icons.close
                        label: root.texts["common.close"]
                        onClicked: root.controller.leaveSelectionMode()
                    }
                    Label {
                        objectName: "selectionCount"
                        visible: root.controller.selectionMode
                        Layout.fillWidth: true
                        text: root.controller.selectedCount.toString()
                        font: Theme.titleLarge
                        color: Theme.onSurface
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    IconButton {
                        objectName: "selectionDownload"
                        visible: root.controller.selectionMode && root.selectionBar.showDownload
                        enabled: root.selectionBar.downloadEnabled
                        glyph: Icons.download
                        label: root.texts["transfers.download"]
                        onClicked: root.actions.downloadSelectedAction()
                    }
                    IconButton {
                        objectName: "selectionSave"
                        visible: root.controller.selectionMode && root.selectionBar.showSave
                        enabled: root.selectionBar.saveEnabled
                        glyph: Icons.save
                        label: root.texts["common.save"]
                        onClicked: root.actions.saveSelectedAction()
                    }
                    IconButton {
                        id: shareAnchor
                        objectName: "selectionShare"
                        visible: root.controller.selectionMode
                        enabled: root.selectionBar.shareEnabled
                        glyph: Icons.share
                        label: root.texts["common.share"]
                        onClicked: root.actions.shareSelectedAction()
                    }
                    IconButton {
                        objectName: "selectionDelete"
                        visible: root.controller.selectionMode && root.selectionBar.showDelete
                        enabled: root.selectionBar.deleteEnabled
                        glyph: Icons.deleteItem
                        label: root.texts["common.delete"]
                        onClicked: root.actions.deleteSelectedAction()
                    }
                    IconButton {
                        id: moreButton
                        objectName: "selectionMore"
                        visible: root.controller.selectionMode
                        glyph: Icons.moreVert
                        label: root.texts["browser.moreActions"]
                        // Made for each opening, as the entries' menus are.
                        onClicked: {
                            const shown = moreMenuComponent.createObject(moreButton)
                            // Not when the page goes first: the menu goes with it.
                            shown.closed.connect(() => {
                                if (moreButton)
                                    shown.destroy()
                            })
                            shown.open()
                        }
                        Component {
                            id: moreMenuComponent
                            Menu {
                                id: moreMenu
                                y: moreButton.height
                                MenuItem {
                                    id: selectAllEntry
                                    objectName: "selectAllItem"
                                    background: MenuEntryBackground { entry: selectAllEntry }
                                    height: 48
                                    text: root.texts["common.selectAll"]
                                    enabled: root.selectionBar.selectAllEnabled
                                    Accessible.name: text
                                    // As a click: the action, then the menu closes.
                                    Accessible.onPressAction: if (enabled) {
                                        triggered()
                                        moreMenu.dismiss()
                                    }
                                    onTriggered: root.controller.selectAll()
                                }
                                MenuItem {
                                    id: invertEntry
                                    objectName: "invertSelectionItem"
                                    background: MenuEntryBackground { entry: invertEntry }
                                    height: 48
                                    text: root.texts["browser.invertSelection"]
                                    Accessible.name: text
                                    Accessible.onPressAction: {
                                        triggered()
                                        moreMenu.dismiss()
                                    }
                                    onTriggered: root.controller.invertSelection()
                                }
                            }
                        }
                    }

                    // search mode: the search icon, the field and the button that closes it
                    Text {
                        visible: searchField.visible
                        Layout.leftMargin: 16
                        text: Icons.search
                        font.family: Icons.fontFamily
                        font.pixelSize: 24
                        color: Theme.onSurfaceVariant
                        Accessible.ignored: true
                    }
                    TextField {
                        id: searchField
                        objectName: "searchField"
                        visible: root.controller.searchOpen && !root.controller.selectionMode
                        Layout.fillWidth: true
                        Layout.leftMargin: 8
                        // Only the shown items are filtered when the listing is truncated.
                        placeholderText: root.controller.truncated ? root.texts["browser.filterHint"]
                                                                   : root.texts["browser.search"]
                        text: root.controller.searchText
                        onTextEdited: root.controller.searchText = text
                        Accessible.name: root.texts["browser.search"]
                        Accessible.role: Accessible.EditableText
                        Keys.onPressed: event => {
                            event.accepted = root.controller.handleSearchFieldKey(event.key, event.modifiers,
                                event.text, event.isAutoRepeat ? 1 : 0)
                        }
                    }
                    IconButton {
                        objectName: "closeSearchButton"
                        visible: searchField.visible
                        Layout.rightMargin: 4
                        glyph: Icons.close
                        glyphSize: 24
                        label: root.texts["common.close"]
                        onClicked: root.controller.closeSearch()
                    }

                    // normal mode
                    SortMenuButton {
                        visible: !root.controller.selectionMode && !root.controller.searchOpen
                        controller: root.controller
                    }
                    Label {
                        objectName: "browserTitle"
                        visible: !root.controller.selectionMode && !root.controller.searchOpen
                        Layout.fillWidth: true
                        text: PeerText.clean(root.controller.displayName, 1)
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: Theme.titleLarge
                        color: Theme.onSurface
                        horizontalAlignment: Text.AlignLeft
                    }
                    IconButton {
                        // Pull to refresh's way for the keyboard, the pointer and screen
                        // readers (F5 too).
                        objectName: "refreshButton"
                        visible: !root.controller.selectionMode && !root.controller.searchOpen
                        glyph: Icons.refresh
                        label: root.texts["common.refresh"]
                        onClicked: root.controller.reload()
                    }
                    IconButton {
                        objectName: "searchButton"
                        visible: !root.controller.selectionMode && !root.controller.searchOpen
                        glyph: Icons.search
                        label: root.texts["browser.search"]
                        onClicked: root.controller.openSearch()
                    }
                    CloseRouteButton {
                        objectName: "closeBrowserButton"
                        visible: !root.controller.selectionMode && !root.controller.searchOpen
                        onClicked: root.controller.requestClose()
                    }
                }
            }

            // ---- breadcrumb ----
            ListView {
                id: breadcrumb
                objectName: "breadcrumb"
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                Layout.leftMargin: root.leadingInset
                Layout.rightMargin: 16
                orientation: ListView.Horizontal
                clip: true
                model: root.controller.breadcrumbModel
                boundsBehavior: Flickable.StopAtBounds
                Accessible.role: Accessible.List
                delegate: Row {
                    id: crumb
                    required property int index
                    required property string title
                    required property bool current
                    height: 48
                    // Each level makes only its own kind of crumb: a Loader cannot make this
                    // bound file's components in Qt 6.4, a Repeater can.
                    Repeater {
                        model: crumb.index === 0 ? 1 : 0
                        IconButton {
                            objectName: "breadcrumbHome"
                            enabled: !crumb.current
                            glyph: Icons.home
                            color: Theme.primary
                            label: PeerText.clean(crumb.title, 1)
                            onClicked: root.controller.goToLevel(crumb.index)
                        }
                    }
                    Repeater {
                        model: crumb.index === 0 ? 0 : 1
                        Row {
                            height: 48
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                // Points at the deeper level, so it turns with the reading
                                // direction.
                                text: App.rightToLeft ? Icons.chevronStart : Icons.chevronEnd
                                font.family: Icons.fontFamily
                                font.pixelSize: 18
                                color: Theme.onSurfaceVariant
                            }
                            BreadcrumbButton {
                                objectName: "breadcrumb_" + crumb.index
                                enabled: !crumb.current
                                anchors.verticalCenter: parent.verticalCenter
                                text: PeerText.clean(crumb.title, 1)
                                onClicked: root.controller.goToLevel(crumb.index)
                            }
                        }
                    }
                }
            }

            // ---- truncated notice ----
            Label {
                objectName: "truncatedNotice"
                visible: root.controller.truncated
                Layout.fillWidth: true
                Layout.leftMargin: root.leadingInset
                Layout.rightMargin: 16
                Layout.bottomMargin: 8
                text: App.texts.format("browser.truncatedNotice", { count: root.session.listedCount })
                wrapMode: Text.Wrap
                font: Theme.bodySmall
                color: Theme.mutedOnSurface
            }

            // ---- content: the first case that holds ----
            Item {
                id: content
                Layout.fillWidth: true
                Layout.fillHeight: true
                readonly property string shows: root.controller.loading && !root.controller.hasEntries ? "loading"
                    : root.controller.hasLoadError ? "error"
                    : root.session.visibleCount === 0 ? "empty"
                    : root.controller.gridView ? "grid" : "list"
                Item {
                    anchors.fill: parent
                    visible: content.shows === "loading"
                    BusyIndicator { objectName: "browserLoading"; anchors.centerIn: parent; running: parent.visible }
                }
                Item {
                    objectName: "browserError"
                    anchors.fill: parent
                    visible: content.shows === "error"
                    ColumnLayout {
                        anchors.centerIn: parent
                        width: Math.min(parent.width - 64, 480)
                        spacing: 12
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            text: Icons.error
                            font.family: Icons.fontFamily
                            font.pixelSize: 48
                            color: Theme.error
                        }
                        Label {
                            objectName: "browserErrorText"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            text: root.session.loadErrorText
                            font: Theme.bodyLarge
                            color: Theme.onSurface
                        }
                        RowLayout {
                            Layout.alignment: Qt.AlignHCenter
                            spacing: 8
                            AppButton {
                                id: goUpButton
                                objectName: "goUpButton"
                                implicitWidth: Math.ceil(goUpWidth.advanceWidth) + leftPadding + rightPadding + 2
                                TextMetrics { id: goUpWidth; font: goUpButton.font; text: goUpButton.text }
                                text: root.texts["browser.goUp"]
                                onClicked: root.controller.goUp()
                            }
                            AppButton {
                                id: retryButton
                                objectName: "retryButton"
                                implicitWidth: Math.ceil(retryWidth.advanceWidth) + leftPadding + rightPadding + 2
                                TextMetrics { id: retryWidth; font: retryButton.font; text: retryButton.text }
                                kind: AppButton.Filled
                                text: root.texts["common.retry"]
                                onClicked: root.controller.reload()
                            }
                        }
                    }
                }
                Item {
                    anchors.fill: parent
                    visible: content.shows === "empty"
                    Label {
                        objectName: "browserEmpty"
                        anchors.fill: parent
                        anchors.margins: 32
                        anchors.bottomMargin: 32 + (root.showBars ? root.barHeight : 0)
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.Wrap
                        text: root.controller.searchText !== "" ? root.texts["browser.noMatches"]
                            : root.controller.atRoots ? root.texts["browser.noSharedFolders"]
                            : root.texts["browser.folderEmpty"]
                        font: Theme.bodyLarge
                        color: Theme.mutedOnSurface
                    }
                }
                Item {
                    anchors.fill: parent
                    visible: content.shows === "list"
                    ListView {
                        id: list
                        objectName: "entryList"
                        cacheBuffer: root.newRowsFirst ? 0 : root.rowBuffer
                        anchors.fill: parent
                        // Built only while shown; the other layout holds no tiles.
                        model: parent.visible ? root.controller.entries : null
                        reuseItems: true
                        clip: true
                        // The page's keys move the keyboard's entry.
                        keyNavigationEnabled: false
                        // The content column, as side margins of the view itself so that mirroring keeps it
                        // centred.
                        anchors.leftMargin: root.roomy ? Math.max(16, (parent.width - Theme.maxContentWidth) / 2) + 16 : 4
                        anchors.rightMargin: anchors.leftMargin
                        bottomMargin: 64 + root.barHeight
                        Accessible.role: Accessible.List
                        Accessible.name: PeerText.clean(root.controller.locationTitle, 1)
                        onContentYChanged: root.controller.handleListScroll(contentY - originY, 0,
                            Math.max(0, contentHeight + topMargin + bottomMargin - height))
                        delegate: EntryListTile {
                            width: ListView.view.width
                            session: root.session
                            texts: root.texts
                            // Qt only culls pooled rows, and keeps a removed row it cannot
                            // pool with index -1: screen readers would still list both.
                            property bool pooled: false
                            visible: !pooled && index >= 0
                            ListView.onPooled: pooled = true
                            ListView.onReused: pooled = false
                            onMenuChosen: (key, action) => root.entryMenuChosen(key, action)
                            onCancelRequested: (key, folder) => root.cancelEntryDownload(key)
                        }
                    }
                    PullToRefresh {
                        anchors.fill: list
                        view: list
                        loading: root.controller.loading
                        onRefreshRequested: root.controller.reload()
                    }
                }
                Item {
                    anchors.fill: parent
                    visible: content.shows === "grid"
                    GridView {
                        id: grid
                        objectName: "entryGrid"
                        cacheBuffer: root.newRowsFirst ? 0 : root.rowBuffer
                        anchors.fill: parent
                        model: parent.visible ? root.controller.entries : null
                        reuseItems: true
                        clip: true
                        keyNavigationEnabled: false
                        readonly property int columns: EntryRules.columns(
                            Window.window ? Window.window.width : root.width, 0, 0, true)
                        leftMargin: 10
                        rightMargin: 10
                        bottomMargin: 64 + root.barHeight
                        cellWidth: Math.floor((width - leftMargin - rightMargin) / columns)
                        cellHeight: cellWidth
                        Accessible.role: Accessible.List
                        Accessible.name: PeerText.clean(root.controller.locationTitle, 1)
                        onContentYChanged: root.controller.handleListScroll(contentY - originY, 0,
                            Math.max(0, contentHeight + topMargin + bottomMargin - height))
                        delegate: EntryGridTile {
                            width: grid.cellWidth
                            height: grid.cellHeight
                            session: root.session
                            texts: root.texts
                            property bool pooled: false
                            visible: !pooled && index >= 0
                            GridView.onPooled: pooled = true
                            GridView.onReused: pooled = false
                            onMenuChosen: (key, action) => root.entryMenuChosen(key, action)
                            onCancelRequested: (key, folder) => root.cancelEntryDownload(key)
                        }
                    }
                    PullToRefresh {
                        anchors.fill: grid
                        view: grid
                        loading: root.controller.loading
                        onRefreshRequested: root.controller.reload()
                    }
                }
            }
        }

        // ---- scroll-to-top strip ----
        Item {
            id: scrollTop
            objectName: "scrollToTopStrip"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 48 + root.insetBump
            opacity: root.showScrollToTop ? 1 : 0
            visible: opacity > 0
            enabled: root.showScrollToTop
            Behavior on opacity {
                NumberAnimation { duration: 350; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0.0, 0.58, 1.0, 1.0, 1.0] }
            }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0.5; color: Theme.withAlpha(Theme.surface, 0) }
                    GradientStop { position: 1.0; color: Theme.withAlpha(Theme.surface, Theme.dark ? 0.85 : 0.78) }
                }
            }
            MouseArea {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 32 + root.insetBump
                onClicked: root.controller.showBars()
            }
            IconButton {
                id: scrollTopButton
                objectName: "scrollToTopButton"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: root.insetBump
                glyph: Icons.expandLess
                glyphSize: 32
                color: Theme.surface
                label: root.texts["common.backToTop"]
                background: Rectangle {
                    radius: width / 2
                    color: Theme.withAlpha(Theme.onSurfaceVariant, scrollTopButton.hovered ? 1 : 152 / 255)
                }
                onClicked: root.scrollToTop()
            }
        }

        // ---- bottom bar ----
        Item {
            id: bottomBar
            objectName: "browserBottomBar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: root.barHeight
            clip: true
            // Animated, except that selection mode takes the bar away at once. Read when the
            // bars change, so the mode is never a step behind.
            readonly property bool open: root.showBars
            onOpenChanged: {
                barAnimation.stop()
                const to = open ? root.barHeight : 0
                if (root.controller.selectionMode)
                    height = to
                else {
                    barAnimation.to = to
                    barAnimation.start()
                }
            }
            NumberAnimation {
                id: barAnimation
                target: bottomBar
                property: "height"
                duration: 350
                easing.type: Easing.Bezier
                easing.bezierCurve: [0.42, 0.0, 0.58, 1.0, 1.0, 1.0]
            }
            GradientBarBackground {
                anchors.fill: parent
                pageWidth: root.width
                pageHeight: root.height
                offsetY: root.height - root.barHeight
            }
            Flickable {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 56
                contentWidth: bottomRow.implicitWidth
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                RowLayout {
                    id: bottomRow
                    height: 56
                    spacing: 8
                    Item { implicitWidth: root.leadingInset }
                    AppButton {
                        id: uploadButton
                        objectName: "uploadButton"
                        // Sized by its text: the button's own width would elide a label that fits.
                        implicitWidth: Math.ceil(uploadWidth.advanceWidth) + glyphSize + 8 + leftPadding + rightPadding + 2
                        TextMetrics { id: uploadWidth; font: uploadButton.font; text: uploadButton.text }
                        enabled: root.writable
                        glyph: Icons.upload
                        text: root.texts["transfers.upload"]
                        onClicked: root.actions.pickAndUploadAction()
                    }
                    AppButton {
                        id: newFolderButton
                        objectName: "newFolderButton"
                        implicitWidth: Math.ceil(folderWidth.advanceWidth) + glyphSize + 8 + leftPadding + rightPadding + 2
                        TextMetrics { id: folderWidth; font: newFolderButton.font; text: newFolderButton.text }
                        enabled: root.writable
                        glyph: Icons.createFolder
                        text: root.texts["browser.newFolder"]
                        onClicked: root.actions.createFolderAction()
                    }
                    AppButton {
                        objectName: "selectButton"
                        enabled: root.session.visibleCount > 0
                        text: root.texts["common.select"]
                        onClicked: root.controller.enterSelectionMode()
                    }
                    Item { implicitWidth: 64 }
                }
            }
        }

        // ---- layout button ----
        AppButton {
            id: layoutButton
            objectName: "layoutButton"
            visible: root.showBars
            anchors.right: parent.right
            anchors.bottom: bottomBar.top
            anchors.margins: 16
            kind: AppButton.Floating
            width: 40
            height: 40
            glyphSize: 22
            // The icon shows the layout a press switches to.
            glyph: root.controller.gridView ? Icons.listView : Icons.gridView
            label: root.controller.gridView ? root.texts["browser.listView"] : root.texts["browser.gridView"]
            onClicked: root.settings.setGridView(!root.controller.gridView)
        }
    }

    UploadFileDropRegion {
        objectName: "browserDropRegion"
        active: root.uploads ? root.uploads.dropEnabled : false
        target: root.uploads
        hint: root.texts["transfers.dropFilesToUpload"]
    }
}
