pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtTest
import Quorvane.Screens.Transfers
import Quorvane.Theme

// An uploaded item's row and tile: the menu button (horizontal glyph in rows, vertical in
// tiles) opens rename and delete entries 48 high, and a choice reaches the panel with the
// item's key; tiles lie on the browser's grid card; an active tile makes no warning.
Item {
    id: scene
    width: 600; height: 600
    Component { id: row; UploadItemRow { width: 500; key: "k1"; name: "a.txt"; extension: "txt"; status: 4; subtitle: "1 KB • Uploaded"; hasError: false; active: false; fraction: 1; percentText: "100%"; retry: false; menu: true } }
    Component { id: tile; UploadItemTile { key: "k2"; name: "b.jpg"; extension: "jpg"; status: 4; statusText: "Uploaded"; active: false; fraction: 1; percentText: "100%"; bytesText: "1 KB of 1 KB"; retry: false; menu: true } }
    Component { id: activeTile; UploadItemTile { key: "k3"; name: "c.mp4"; extension: "mp4"; status: 2; statusText: "Uploading"; active: true; fraction: 0.4; percentText: "40%"; bytesText: "4 MB of 10 MB"; retry: false; menu: false } }
    TestCase {
        name: "Items"; when: windowShown
        function init() { failOnWarning(/./) }
        function test_row_menu() {
            const r = createTemporaryObject(row, scene)
            waitForRendering(r)
            const menu = findChild(r, "uploadedItemMenu")
            verify(menu.visible)
            compare(menu.glyph, Icons.moreHoriz)
            let renamed = ""
            r.renameRequested.connect(k => renamed = k)
            menu.clicked()
            const actions = findChild(menu, "uploadedItemActions")
            tryCompare(actions, "opened", true)
            const del = actions.itemAt(1)
            compare(del.objectName, "uploadedItemDelete")
            compare(del.height, 48)
            compare(del.contentItem.tone, Theme.error)
            actions.itemAt(0).triggered()
            compare(renamed, "k1")
        }
        function test_tile() {
            const t = createTemporaryObject(tile, scene)
            waitForRendering(t)
            verify(findChild(t, "uploadTileCard"))
            const m = findChild(t, "uploadedItemMenu")
            verify(m.visible)
            compare(m.glyph, Icons.moreVert)
            const a = createTemporaryObject(activeTile, scene)
            waitForRendering(a)
        }
    }
}
