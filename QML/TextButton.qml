// A small framed button with a text label, black while pressed.
import QtQuick 2.15

Rectangle {
    id: button
    property alias label: text.text
    property alias fontSize: text.font.pixelSize
    readonly property alias hovered: mouse.containsMouse
    signal clicked()
    width: Math.max(40, text.implicitWidth + 16)
    height: 25
    radius: 6
    color: mouse.pressed ? "black" : "white"
    border { width: 1; color: mouse.pressed ? "lightgray" : "gray" }
    Text {
        id: text
        anchors.centerIn: parent
        color: mouse.pressed ? "white" : "black"
        font.pixelSize: 14
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton | Qt.MiddleButton
        onClicked: button.clicked()
    }
}
