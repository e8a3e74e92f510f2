import QtQuick

// Fading bands at the top and bottom of a list, marking the side where more rows lie.
Item {
    id: gradients

    property bool topGradientVisible: false
    property bool bottomGradientVisible: false
    property int gradientHeight: 40
    property color gradientColor1: "#ffdadcd1"
    property color gradientColor2: "#00dadcd1"

    Rectangle {
        objectName: "topGradient"
        visible: gradients.topGradientVisible
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: gradients.gradientHeight
        gradient: Gradient {
            GradientStop { position: 0.0; color: gradients.gradientColor1 }
            GradientStop { position: 1.0; color: gradients.gradientColor2 }
        }
    }

    Rectangle {
        objectName: "bottomGradient"
        visible: gradients.bottomGradientVisible
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: gradients.gradientHeight
        gradient: Gradient {
            GradientStop { position: 0.0; color: gradients.gradientColor2 }
            GradientStop { position: 1.0; color: gradients.gradientColor1 }
        }
    }
}
