import QtQuick

// A round choice with its text; the owner decides what else clears when it is chosen.
Item {
    id: choice

    property bool checked: false
    property alias text: caption.text

    signal clicked()

    width: mark.width + 6 + caption.implicitWidth
    height: Math.max(mark.height, caption.implicitHeight)

    Rectangle {
        id: mark
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        radius: 8
        border.width: 1
        border.color: "#666666"
        color: "white"

        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 8
            radius: 4
            color: "#2181B8"
            visible: choice.checked
        }
    }

    Text {
        id: caption
        anchors.left: mark.right
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        font.pixelSize: normalFontSize
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onEntered: ui.setCursor(area, "PointingHandCursor")
        onExited: ui.setCursor(area, "ArrowCursor")
        onClicked: choice.clicked()
    }
}
