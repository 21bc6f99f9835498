pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Shell

// The welcome over the home page while it is not completed; it fades out over 500 ms once
// its completion is stored. The home page below is built at once, so its start-up runs
// meanwhile.
Item {
    id: root
    objectName: "welcomeLayer"
    required property WelcomeGate gate
    property Component languagePicker: null

    // Covers the window, and takes the keyboard, until its completion is stored; it fades out
    // without either.
    readonly property bool covering: gate.showWelcome
    opacity: gate.showWelcome ? 1 : 0
    visible: opacity > 0
    enabled: covering
    Behavior on opacity {
        NumberAnimation {
            duration: 500
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.42, 0.0, 0.58, 1.0, 1.0, 1.0]
        }
    }

    WelcomePager {
        anchors.fill: parent
        focus: true
        gate: root.gate
        languagePicker: root.languagePicker
    }
    MouseArea {
        anchors.fill: parent
        z: -1
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }
}
