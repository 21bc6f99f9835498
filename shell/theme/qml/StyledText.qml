pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Theme

// A plain-text label drawn in one whole style of the theme (font, colour and line height).
Label {
    id: root
    required property textStyle textStyle

    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font: root.textStyle.font
    color: root.textStyle.color
    lineHeightMode: Text.FixedHeight
    lineHeight: root.textStyle.lineHeight
}
