import QtQuick

// The program's push button, coloured by its type.
Rectangle {
    id: button

    property string buttonText: "button"
    property int fontSize: normalFontSize
    // Dark enough against the lower, darker end of the gradient (4.5:1).
    property color fontColor: "#5B5B5B"
    property color buttonBorderColor: "#969696"
    property color buttonTopColor: "#F0F0F0"
    property color buttonBottomColor: "#D3D3D3"
    property string buttonType: "standard"

    signal buttonClicked()

    height: 45
    implicitWidth: caption.implicitWidth * 1.4
    width: implicitWidth
    radius: 6
    border.width: 1
    border.color: buttonBorderColor

    gradient: Gradient {
        GradientStop { position: 0.0; color: mouseArea.pressed ? button.buttonBottomColor : button.buttonTopColor }
        GradientStop { position: 1.0; color: mouseArea.pressed ? button.buttonTopColor : button.buttonBottomColor }
    }

    function applyType() {
        if (buttonType === "green") {
            buttonTopColor = "#43CB60"; buttonBottomColor = "#36AE3C"; buttonBorderColor = "#216B29"
            fontColor = "#ffffff"; opacity = 1; enabled = true
        } else if (buttonType === "red") {
            buttonTopColor = "#990000"; buttonBottomColor = "#990000"; buttonBorderColor = "lightgray"
            fontColor = "#ffffff"
        } else if (buttonType === "lightgreen") {
            buttonTopColor = "#43CB60"; buttonBottomColor = "#36AE3C"; buttonBorderColor = "#216B29"
            fontColor = "#666669"; opacity = 0.5; enabled = false
        } else if (buttonType === "white") {
            buttonTopColor = "#ffffff"; buttonBottomColor = "#dedede"; buttonBorderColor = "#c7c7c7"
            border.width = 1; radius = 3; fontColor = "#2181B8"
        } else if (buttonType === "lightgrey") {
            buttonTopColor = "#F0F0F0"; buttonBottomColor = "#D3D3D3"; buttonBorderColor = "#969696"
            fontColor = "#666669"; opacity = 0.5; enabled = false
        } else {
            buttonTopColor = "#F0F0F0"; buttonBottomColor = "#D3D3D3"; buttonBorderColor = "#969696"
            fontColor = "#5B5B5B"; opacity = 1; enabled = true
        }
    }

    onButtonTypeChanged: applyType()

    Text {
        id: caption
        objectName: "buttonCaption"
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: mouseArea.pressed ? 2 : 0
        anchors.verticalCenterOffset: mouseArea.pressed ? 2 : 0
        width: Math.min(implicitWidth, button.width - 4)
        horizontalAlignment: Text.AlignHCenter
        text: button.buttonText
        font.bold: true
        font.pixelSize: button.fontSize
        color: button.fontColor
        elide: Text.ElideRight
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        onEntered: ui.setCursor(mouseArea, "PointingHandCursor")
        onExited: ui.setCursor(mouseArea, "ArrowCursor")
        onClicked: button.buttonClicked()
    }
}
