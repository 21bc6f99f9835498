pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// The first-run welcome: three cards in a pager, page dots, and one button that turns to the
// next card and on the last one gets started. What the button, the wheel and the close button
// do is decided by WelcomePagerModel.
Item {
    id: root
    objectName: "welcomePager"
    required property WelcomeGate gate
    // Shown again from the settings as a page of its own: completing it closes the page.
    property bool standalone: false
    signal finished()
    // The language picker, shown at the leading side of the top bar.
    property Component languagePicker: null

    readonly property var texts: App.texts.texts
    readonly property var bounds: Theme.contentBounds(width)
    readonly property var metrics: Theme.bottomBarMetrics()
    readonly property var cards: [
        { icon: Icons.welcomeSharing, title: texts["settings.shareFolders"], body: texts["settings.shareFoldersIntro"] },
        { icon: Icons.welcomePairing, title: texts["devices.pairTrustedDevices"], body: texts["common.approveEachDevice"] },
        { icon: Icons.welcomeFiles, title: texts["browser.manageSharedFiles"], body: texts["common.browseOnComputer"] }
    ]
    property alias model: pagerModel
    // The language picker's width in the top bar: room for a two-line name.
    readonly property real pickerWidth: 300
    // Runs `task` once the current event is handled.
    function later(task) {
        Qt.callLater(task) // qmllint disable
    }
    Component.onCompleted: {
        pagerModel.preloadAllLocales()
        // The welcome is read out as it appears; the keyboard starts on its button.
        root.later(() => {
            // Unless a control of the welcome took the focus already.
            const focused = ModalLayers.focusedItemOf(root)
            let inside = false
            for (let item = focused; item; item = item.parent)
                if (item === root && focused !== root) inside = true
            if (!inside)
                bottomBar.takeFocus()
            ScreenReader.announce(root.texts["common.startUsingApp"] + ". "
                                  + root.texts["common.browseFromPhoneOrTablet"] + ". " + root.cardAnnouncement())
        })
    }
    // What a new card says: where it stands, its texts, and what the button now does (its new
    // label alone would not be heard).
    function cardAnnouncement() {
        const card = root.cards[pagerModel.currentPage]
        return App.texts.format("common.countOf", { current: pagerModel.currentPage + 1, total: pagerModel.pageCount })
            + ". " + card.title + ". " + card.body + ". " + bottomBar.text
    }
    Connections {
        target: pagerModel
        function onCurrentPageChanged() { ScreenReader.announce(root.cardAnnouncement()) }
    }

    WelcomePagerModel {
        id: pagerModel
        gate: root.gate
        standalone: root.standalone
        contentWidth: root.bounds.contentWidth
        windowWidth: root.width
        onTurnRequested: (target, scrollToTop) => {
            turn.page = target
            turn.to = cardList.offsetOf(target)
            turn.from = cardList.contentX
            scrollBack.from = scroll.contentY
            turn.start()
            if (scrollToTop && scroll.contentY >= 1)
                scrollBack.start()
        }
        onFinished: root.finished()
        // The welcome stays and its button works again; the user is told why.
        onCompletionFailed: App.snacks.showError(root.texts["settings.settingsNotSaved"])
    }

    // The pager is as tall as the tallest card: the paddings, the icon tile and the gaps around
    // the title and the body laid out at the card's text width.
    readonly property real textWidth: Math.max(0, pagerModel.cardWidth - 12 - 48)
    readonly property real pagerHeight: {
        let tallest = 0
        for (let i = 0; i < measures.count; ++i) {
            const item = measures.itemAt(i)
            if (item)
                tallest = Math.max(tallest, Math.ceil(48 + 44 + 56 + 16 + item.titleHeight + 12 + item.bodyHeight))
        }
        return tallest
    }
    Repeater {
        id: measures
        model: root.cards
        delegate: Item {
            id: measure
            required property var modelData
            readonly property real titleHeight: measureTitle.implicitHeight
            readonly property real bodyHeight: measureBody.implicitHeight
            visible: false
            Text {
                id: measureTitle
                width: root.textWidth
                wrapMode: Text.Wrap
                font: Theme.cardTitle
                text: measure.modelData.title
            }
            Text {
                id: measureBody
                width: root.textWidth
                wrapMode: Text.Wrap
                font: Theme.bodyLarge
                text: measure.modelData.body
            }
        }
    }

    Rectangle { anchors.fill: parent; color: Theme.surface }
    GradientBackground { anchors.fill: parent }

    // The wheel turns the cards unless a scrollable area under the pointer takes it first.
    WheelHandler {
        target: null
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: event => {
            const dx = -event.angleDelta.x
            const dy = -event.angleDelta.y
            if (!pagerModel.wantsWheel(dx, dy)) {
                event.accepted = false
                return
            }
            pagerModel.wheel(dx, dy)
        }
    }

    Flickable {
        id: scroll
        readonly property real availableHeight: height
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Item {
            id: content
            width: scroll.width
            height: Math.max(scroll.height, topBar.height + column.itemsHeight
                             + 5 * 16 + root.metrics.barHeight + root.metrics.bottomPadding + 8)

            Item {
                id: topBar
                width: parent.width
                height: 56
                // The language picker sits at the leading side, in what the close button
                // leaves of the bar.
                Item {
                    id: languageSlot
                    objectName: "welcomeLanguageSlot"
                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, Math.min(root.pickerWidth, parent.width - 8 - 48 - 24))
                    height: 48
                    Loader {
                        id: pickerLoader
                        anchors.fill: parent
                        enabled: !pagerModel.busy
                        sourceComponent: root.languagePicker
                    }
                    // Every language's own name, once all are loaded.
                    Binding {
                        target: pickerLoader.item
                        property: "namesLoaded"
                        value: pagerModel.localesLoaded
                        when: pickerLoader.status === Loader.Ready
                    }
                }
                CloseRouteButton {
                    objectName: "welcomeClose"
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: !pagerModel.busy
                    onClicked: pagerModel.closePressed()
                }
            }

            Column {
                id: column
                anchors.top: topBar.bottom
                width: parent.width
                // Equal space around the items in what the window leaves over.
                readonly property real itemsHeight: headline.implicitHeight + summary.implicitHeight
                                                    + cardList.height + dots.height
                spacing: Math.max(16, (scroll.availableHeight - topBar.height - itemsHeight
                                       - root.metrics.barHeight - root.metrics.bottomPadding - 8) / 5)
                topPadding: spacing

                Text {
                    id: headline
                    objectName: "welcomeHeadline"
                    width: root.bounds.contentWidth - 32
                    x: root.bounds.leftMargin + 16
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: root.texts["common.startUsingApp"]
                    font.family: Theme.displaySmall.family
                    font.pixelSize: Theme.displaySmall.pixelSize
                    font.weight: Font.Bold
                    color: Theme.onSurface
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    id: summary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    width: root.bounds.contentWidth - 32
                    x: root.bounds.leftMargin + 16
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: root.texts["common.browseFromPhoneOrTablet"]
                    font: Theme.bodyLarge
                    color: Theme.onSurfaceVariant
                }

                ListView {
                    id: cardList
                    objectName: "welcomeCards"
                    readonly property real pageWidth: root.width * pagerModel.viewportFraction
                    readonly property real sideMargin: (width - pageWidth) / 2
                    // Where the list stands with card `page` centred.
                    // Read from the card itself, so that a right-to-left list turns the same way.
                    function offsetOf(page) {
                        const card = itemAtIndex(page)
                        return (card ? card.x : page * pageWidth) - sideMargin
                    }
                    // Every card exists at once, so that each one can be measured.
                    cacheBuffer: pageWidth * pagerModel.pageCount
                    width: root.width
                    height: root.pagerHeight
                    orientation: ListView.Horizontal
                    leftMargin: sideMargin
                    rightMargin: sideMargin
                    boundsBehavior: Flickable.StopAtBounds
                    interactive: !pagerModel.busy && !pagerModel.animating
                    model: root.cards
                    // A new width keeps the current card centred.
                    onPageWidthChanged: if (!turn.running) contentX = offsetOf(pagerModel.currentPage)
                    Component.onCompleted: contentX = offsetOf(pagerModel.currentPage)
                    // A swipe or drag lands on the nearest card.
                    onMovementEnded: {
                        const under = indexAt(contentX + width / 2, height / 2)
                        const nearest = under >= 0 ? under : pagerModel.currentPage
                        pagerModel.currentPage = nearest
                        settle.to = offsetOf(nearest)
                        settle.start()
                    }
                    Accessible.role: Accessible.List
                    Accessible.name: root.texts["common.startUsingApp"]

                    delegate: Item {
                        id: cardSlot
                        required property var modelData
                        required property int index
                        width: cardList.pageWidth
                        height: cardList.height
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.title + ". " + modelData.body

                        Rectangle {
                            id: cardPanel
                            anchors.fill: parent
                            anchors.leftMargin: 6
                            anchors.rightMargin: 6
                            anchors.topMargin: 12
                            anchors.bottomMargin: 12
                            radius: 24
                            color: Theme.tintedSurface

                            // A soft shadow: rings that widen and fade, a little below the card.
                            Repeater {
                                model: 5
                                Rectangle {
                                    required property int index
                                    z: -1
                                    anchors.fill: parent
                                    anchors.margins: -(index + 1)
                                    anchors.topMargin: 1 - index
                                    anchors.bottomMargin: -(index + 3)
                                    radius: cardPanel.radius + index + 1
                                    color: Theme.withAlpha(Theme.shadow, Theme.dark ? 0.10 : 0.035)
                                    Accessible.ignored: true
                                }
                            }
                            border.width: 1
                            border.color: Qt.alpha(Theme.primary, 0.35)

                            Column {
                                anchors.fill: parent
                                anchors.margins: 24
                                anchors.topMargin: 22
                                anchors.bottomMargin: 22
                                spacing: 0
                                Item {
                                    width: parent.width
                                    height: 56
                                Rectangle {
                                    anchors.left: parent.left
                                    width: 56
                                    height: 56
                                    radius: 16
                                    color: Theme.secondaryContainer
                                    Text {
                                        anchors.centerIn: parent
                                        text: cardSlot.modelData.icon
                                        font.family: Icons.fontFamily
                                        font.pixelSize: 30
                                        color: Theme.onSecondaryContainer
                                    }
                                }
                                }
                                Item {
                                    width: 1
                                    height: Math.max(16, parent.height - 56 - title.implicitHeight - 12 - body.implicitHeight)
                                }
                                Text {
                                    id: title
                                    width: parent.width
                                    wrapMode: Text.Wrap
                                    text: cardSlot.modelData.title
                                    font: Theme.cardTitle
                                    color: Theme.onSurface
                                }
                                Item { width: 1; height: 12 }
                                Text {
                                    id: body
                                    width: parent.width
                                    wrapMode: Text.Wrap
                                    text: cardSlot.modelData.body
                                    font: Theme.bodyLarge
                                    color: Theme.onSurfaceVariant
                                }
                            }
                        }
                    }
                }

                Row {
                    id: dots
                    objectName: "welcomeDots"
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    Accessible.role: Accessible.Indicator
                    Accessible.name: App.texts.format("common.countOf", { current: pagerModel.currentPage + 1, total: pagerModel.pageCount })
                    Repeater {
                        model: pagerModel.pageCount
                        delegate: Rectangle {
                            id: dot
                            required property int index
                            readonly property bool current: index === pagerModel.currentPage
                            width: current ? 24 : 8
                            height: 8
                            radius: 4
                            color: current ? Theme.primary : Theme.outlineVariant
                            Behavior on width { NumberAnimation { duration: 250 } }
                            Behavior on color { ColorAnimation { duration: 250 } }
                        }
                    }
                }
            }
        }
    }

    // A page turn and the scroll back to the top, both on the same curve.
    NumberAnimation {
        id: turn
        property int page: 0
        target: cardList
        property: "contentX"
        duration: 700
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.4, 0.0, 0.2, 1.0, 1.0, 1.0]
        onFinished: {
            pagerModel.currentPage = turn.page
            if (!scrollBack.running)
                pagerModel.turnFinished()
        }
    }
    NumberAnimation {
        id: settle
        target: cardList
        property: "contentX"
        duration: 250
        easing.type: Easing.OutCubic
    }
    NumberAnimation {
        id: scrollBack
        target: scroll
        property: "contentY"
        to: 0
        duration: 700
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.4, 0.0, 0.2, 1.0, 1.0, 1.0]
        onFinished: if (!turn.running) pagerModel.turnFinished()
    }

    PageBottomBar {
        id: bottomBar
        objectName: "welcomeBottomBar"
        busy: pagerModel.busy
        labelFadeMs: 250
        text: pagerModel.lastPage ? root.texts["common.getStarted"] : root.texts["common.next"]
        onPressed: pagerModel.primaryPressed()
    }
}
