import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The main window. It starts hidden; start-up decides whether to show it. The home page
// loads once the service registry is up.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Quorvane"
    width: 500
    height: 600
    visible: false

    Material.theme: shellState.brightness === "dark" ? Material.Dark : Material.Light
    Material.primary: "#4E62C4"
    Material.accent: "#4E62C4"

    Loader {
        id: home
        objectName: "homeLoader"
        anchors.fill: parent
        active: shellState.ready
        source: "qrc:/Quorvane/Shell/HomePage.qml"
    }

    Shortcut {
        sequence: "Escape"
        onActivated: shellState.closeSnack()
    }

    Rectangle {
        id: snackBar
        objectName: "snackBar"
        visible: shellState.snackText !== ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 48
        color: shellState.snackIsError ? "#B3261E" : "#323232"

        Label {
            anchors.left: parent.left
            anchors.right: closeSnack.left
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 16
            text: shellState.snackText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: "white"
        }
        ToolButton {
            id: closeSnack
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2715"
            onClicked: shellState.closeSnack()
        }
    }
}
