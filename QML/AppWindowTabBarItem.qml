import QtQuick

// One tab of the main tab bar: a white tab shape while selected, a picture and the label.
Rectangle {
    id: tabBarItem
    width: 140
    height: 65
    color: "transparent"

    property bool selected: false
    property int cornerRadius: 12
    property string normalIcon
    property string selectedIcon
    // The untranslated name by which code and pages ask for this tab.
    property string tabName
    property alias text: label.text

    signal clicked()

    Rectangle {
        visible: tabBarItem.selected
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: tabBarItem.cornerRadius * 2
        radius: tabBarItem.cornerRadius
        color: "white"
    }
    Rectangle {
        visible: tabBarItem.selected
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: tabBarItem.height - tabBarItem.cornerRadius
        color: "white"
    }

    Image {
        id: icon
        width: 32
        height: 32
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.leftMargin: tabBarItem.cornerRadius / 2
        source: tabBarItem.selected ? tabBarItem.selectedIcon : tabBarItem.normalIcon
        sourceSize.width: 32
        sourceSize.height: 32
        smooth: true
    }

    Text {
        id: label
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: icon.right
        anchors.leftMargin: tabBarItem.cornerRadius / 2
        font.pixelSize: largeFontSize
        font.bold: true
        color: tabBarItem.selected ? "#333333" : "#ffffff"
    }

    MouseArea {
        id: hoverArea
        objectName: tabBarItem.objectName + "Area"
        anchors.fill: parent
        hoverEnabled: true
        onEntered: ui.setCursor(hoverArea, "PointingHandCursor")
        onExited: ui.setCursor(hoverArea, "ArrowCursor")
        onClicked: tabBarItem.clicked()
    }
}
