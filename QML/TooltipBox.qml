import QtQuick

// A small grey hint box with a soft shadow to its right and below it.
Item {
    id: tooltipBox
    height: 30
    width: tooltipText.implicitWidth + 10

    property alias toolTipText: tooltipText.text

    Rectangle {
        id: box
        width: tooltipText.implicitWidth + 10
        height: 20
        color: "white"
        border.width: 1
        border.color: "grey"

        Text {
            id: tooltipText
            anchors.centerIn: parent
            color: "grey"
        }
    }

    Rectangle {
        x: box.width + 1
        y: 3
        width: 2
        height: box.height + 1
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#A9A9A9" }
            GradientStop { position: 0.5; color: "#DCDCDC" }
        }
    }

    Rectangle {
        x: 5
        y: box.height + 1
        width: tooltipText.implicitWidth + 6
        height: 3
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#A9A9A9" }
            GradientStop { position: 0.5; color: "#DCDCDC" }
        }
    }

    // Showing fades the box in.
    onVisibleChanged: {
        if (visible) {
            opacity = 0
            fadeIn.restart()
        }
    }
    NumberAnimation {
        id: fadeIn
        target: tooltipBox
        property: "opacity"
        to: 1
        duration: 1000
    }
}
