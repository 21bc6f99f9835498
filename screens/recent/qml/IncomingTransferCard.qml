// Not a bound component: the tinted card under it makes its parts with loaders in another
// module's context, which Qt 6.4 refuses for a bound one.
import QtQuick
import Quorvane.Screens.Recent
import Quorvane.Screens.Transfers
import Quorvane.Shell

// One upload that a peer is sending to this computer, on the transfer progress card; a tap
// asks whether to cancel it.
TransferProgressCard {
    id: root
    required property string peerName
    required property real totalBytes
    required property real doneBytes
    required property int fileCount
    required property int finishedCount
    required property int activeCount
    required property real startedAtMs
    required property string currentName

    // The card lays out its own rows in place of the tinted card's: its height follows them
    // (implicitContentHeight follows the item that replaced the content; Qt 6.4 leaves a
    // binding on contentItem.implicitHeight on the replaced one).
    implicitHeight: Math.max(72, implicitContentHeight + topPadding + bottomPadding)
    title: peerName
    watermarkIcon: RecentGlyphs.receiving
    progress: TransferProgressView {
        totalBytes: root.totalBytes
        doneBytes: root.doneBytes
        doneBytesForEstimate: root.doneBytes
        fileCount: root.fileCount
        finishedCount: root.finishedCount
        activeCount: root.activeCount
        startedAtMs: root.startedAtMs
        currentName: root.currentName
        upload: false
        language: App.texts.locale
    }
}
