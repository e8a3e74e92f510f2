// A picture that acts as a button: any mouse button clicks it; the pointing hand shows over it
// unless `handCursor` is off.
import QtQuick 2.15

Image {
    id: button
    property bool handCursor: true
    readonly property alias hovered: mouse.containsMouse
    signal clicked()

    function setCursor(shape) {
        if (typeof ui !== "undefined" && ui)
            ui.setCursor(button, shape)
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton | Qt.MiddleButton
        onEntered: if (button.handCursor) button.setCursor("PointingHandCursor")
        onExited: if (button.handCursor) button.setCursor("ArrowCursor")
        onClicked: button.clicked()
    }
}
