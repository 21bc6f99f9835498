pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// The open-source components the program is built on, with their licences.
PushedPage {
    id: root
    objectName: "licensesPage"
    title: App.texts.texts["common.licenses"]

    readonly property var components: [
        { name: "Qt 6", license: "GNU LGPL 3.0" },
        { name: "Boost (Asio, Beast, JSON, URL, Describe)", license: "Boost Software License 1.0" },
        { name: "OpenSSL 3", license: "Apache License 2.0" },
        { name: "Material Icons", license: "Apache License 2.0" },
        { name: "Noto fonts", license: "SIL Open Font License 1.1" }
    ]

    ListView {
        anchors.fill: parent
        anchors.margins: 16
        clip: true
        model: root.components
        Accessible.role: Accessible.List
        Accessible.name: App.texts.texts["common.licenses"]
        // Plain rows: they inform, a tap does nothing.
        delegate: Label {
            required property var modelData
            width: ListView.view.width
            padding: 12
            text: modelData.name + " \u2014 " + modelData.license
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodyLarge
            color: Theme.onSurface
        }
    }
}
