pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Shell
import Quorvane.Theme

// The close button of a page.
IconButton {
    glyph: Icons.close
    label: App.texts.texts["common.close"]
}
