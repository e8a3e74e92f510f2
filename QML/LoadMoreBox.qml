import QtQuick

// The "Load More" box under a list that the service hands out page by page.
Rectangle {
    id: loadMoreBox

    signal clicked()

    width: 150
    height: 40
    color: "white"
    border.width: 1
    border.color: "grey"
    radius: 6

    Text {
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: area.pressed ? 2 : 0
        anchors.verticalCenterOffset: area.pressed ? 2 : 0
        text: qsTr("Load More")
        font.pixelSize: veryLargeFontSize
        font.bold: true
        color: "#467fbe"
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onEntered: ui.setCursor(area, "PointingHandCursor")
        onExited: ui.setCursor(area, "ArrowCursor")
        onClicked: loadMoreBox.clicked()
    }
}
