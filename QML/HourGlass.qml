import QtQuick

// The turning busy indicator of lists and detail dialogs.
Item {
    id: hourGlass
    width: 40
    height: 40
    opacity: 0.5

    Image {
        id: busyIcon
        anchors.fill: parent
        source: "../Images/busy-icon.png"
        sourceSize.width: 40
        sourceSize.height: 40
        smooth: true

        RotationAnimation on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: hourGlass.visible
        }
    }
}
