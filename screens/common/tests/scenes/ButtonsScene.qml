pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Screens.Common
import Quorvane.Theme

// Every kind of button on each surface it is drawn on: the page, a dialog, and the error sheet.
ApplicationWindow {
    id: window
    width: 900
    height: 300
    visible: true
    color: Theme.surface

    readonly property var kinds: [
        { name: "text", kind: AppButton.Text, text: "Cancel", glyph: "" },
        { name: "filled", kind: AppButton.Filled, text: "Confirm", glyph: "" },
        { name: "tonal", kind: AppButton.Tonal, text: "Edit HIJ", glyph: Icons.edit },
        { name: "error", kind: AppButton.Error, text: "Restart", glyph: "" },
        { name: "floating", kind: AppButton.Floating, text: "", glyph: Icons.add },
        { name: "icon", kind: AppButton.Icon, text: "", glyph: Icons.close },
        { name: "bar", kind: AppButton.Bar, text: "Continue", glyph: "" }
    ]
    readonly property var surfaces: [
        { name: "page", color: Theme.surface, kinds: ["text", "filled", "tonal", "error", "floating", "icon", "bar"] },
        { name: "dialog", color: Theme.dialogBackground, kinds: ["text", "filled", "tonal", "icon"] },
        { name: "errorSheet", color: Theme.errorContainer, kinds: ["error"] }
    ]

    Column {
        spacing: 8
        padding: 8
        Repeater {
            model: window.surfaces
            Rectangle {
                id: surface
                required property var modelData
                objectName: "surface_" + modelData.name
                width: 880
                height: 80
                color: modelData.color
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 16
                    spacing: 16
                    Repeater {
                        model: window.kinds.filter(k => surface.modelData.kinds.indexOf(k.name) >= 0)
                        AppButton {
                            required property var modelData
                            objectName: surface.modelData.name + "_" + modelData.name
                            kind: modelData.kind
                            text: modelData.text
                            glyph: modelData.glyph
                            label: "Close"
                        }
                    }
                }
            }
        }
    }
}
