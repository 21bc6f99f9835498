import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The home page until the home layout with its tabs stands: the product name and this
// device as the others see it.
Page {
    id: page
    objectName: "homePage"

    readonly property var device: thisDevice.value

    header: Rectangle {
        objectName: "homeHeader"
        height: 64
        color: "#4E62C4"
        Label {
            anchors.centerIn: parent
            text: "Quorvane"
            textFormat: Text.PlainText
            font.pixelSize: 24
            font.bold: true
            color: "white"
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 8
        Label {
            objectName: "deviceAlias"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.device ? page.device.alias : ""
            textFormat: Text.PlainText
            font.pixelSize: 20
        }
        Label {
            objectName: "deviceAddress"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.device ? page.device.ip + ":" + page.device.port : ""
            textFormat: Text.PlainText
            opacity: 0.7
        }
    }
}
