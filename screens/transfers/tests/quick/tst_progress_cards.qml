// Not a bound component: the tinted card's loaders make its title and subtitle components in another context, which Qt 6.4 refuses for a bound one.
import QtQuick
import QtQuick.Controls
import QtTest
import Quorvane.Screens.Common
import Quorvane.Screens.Transfers

// A progress card is made without a word from Qt (a bound component that a loader refuses
// leaves one), and a tinted card's own title and subtitle still show when no user replaces them.
Item {
    id: scene
    width: 400
    height: 300

    TestCase {
        name: "ProgressCards"
        when: windowShown

        Component {
            id: progressCard
            TransferProgressCard {
                width: 360
                deviceType: 0
                title: "Birch"
                progress: TransferProgressView {
                    totalBytes: 1000
                    doneBytes: 400
                    fileCount: 3
                    finishedCount: 1
                    activeCount: 1
                    upload: true
                }
            }
        }
        Component {
            id: plainCard
            TintedCard {
                width: 360
                title: "Desk"
                subtitle: "192.168.1.5"
            }
        }
        Component {
            id: replacedTexts
            TintedCard {
                width: 360
                title: "Desk"
                subtitle: "192.168.1.5"
                titleItem: Component { Label { text: "Own title" } }
                subtitleItem: Component { Label { text: "Own subtitle" } }
            }
        }

        function init() {
            failOnWarning(/./)
        }

        function shown(item, text) {
            if (!item || !item.visible) return false
            if (item.text === text) return true
            for (let i = 0; i < item.children.length; ++i) {
                if (shown(item.children[i], text)) return true
            }
            return false
        }

        function test_cards_make_no_warning_and_show_their_texts_data() {
            return [
                { tag: "progress", card: progressCard, texts: ["Birch"], hidden: [] },
                { tag: "plain", card: plainCard, texts: ["Desk", "192.168.1.5"], hidden: [] },
                { tag: "replaced", card: replacedTexts, texts: ["Own title", "Own subtitle"],
                  hidden: ["Desk", "192.168.1.5"] },
            ]
        }

        function test_cards_make_no_warning_and_show_their_texts(data) {
            const card = createTemporaryObject(data.card, scene)
            verify(card)
            waitForRendering(card)
            for (const text of data.texts) verify(shown(card.contentItem, text), text)
            for (const text of data.hidden) verify(!shown(card.contentItem, text), text)
        }
    }
}
