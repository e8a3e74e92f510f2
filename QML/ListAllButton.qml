import QtQuick

// The small "Show All" link button; offline it explains itself instead of acting.
Rectangle {
    id: listAllButton

    property alias text: caption.text
    property alias font: caption.font

    signal clicked()

    width: caption.implicitWidth * 1.3
    height: caption.implicitHeight * 1.5
    color: "white"
    radius: 3
    border.width: 1
    border.color: "#c7c7c7"

    Text {
        id: caption
        objectName: "listAllCaption"
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: mouseArea.pressed ? 2 : 0
        anchors.verticalCenterOffset: mouseArea.pressed ? 2 : 0
        text: qsTr("Show All")
        font.bold: true
        font.pixelSize: smallFontSize
        color: "#467fbe"
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        onEntered: ui.setCursor(mouseArea, "PointingHandCursor")
        onExited: ui.setCursor(mouseArea, "ArrowCursor")
        onClicked: {
            if (network.networkAvailable)
                listAllButton.clicked()
            else
                ui.showMessage(qsTr("Network Error!"), qsTr("You are currently offline. Please try this feature again when you are online."))
        }
    }
}
