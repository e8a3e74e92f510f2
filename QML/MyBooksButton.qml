import QtQuick

// One of the large buttons at the bottom of the My Books page: icon, caption and a count line.
Item {
    id: myBooksButton

    property string buttonText: qsTr("Reading History")
    property string countText: ""
    property url imageSource: "../Images/reading_history.png"
    property bool countTextVisible: true
    property int shadowSize: 8
    property color textColor: "#4E4E4E"
    property real imageOpacity: 1

    signal buttonClicked()

    width: 200
    height: 40

    BorderImage {
        visible: !mouseArea.pressed
        width: parent.width + myBooksButton.shadowSize
        height: parent.height + myBooksButton.shadowSize
        source: "qrc:///Images/shadow.png"
        border { left: myBooksButton.shadowSize; top: myBooksButton.shadowSize; right: myBooksButton.shadowSize; bottom: myBooksButton.shadowSize }
    }

    Rectangle {
        x: mouseArea.pressed ? 2 : 0
        y: mouseArea.pressed ? 2 : 0
        width: parent.width
        height: parent.height
        color: "#F0F0F0"
        border.width: 2
        border.color: "#FEFEFE"
        radius: 6
    }

    Row {
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: mouseArea.pressed ? 2 : 0
        anchors.verticalCenterOffset: mouseArea.pressed ? 2 : 0
        spacing: 5

        Image {
            width: 25
            height: 25
            anchors.verticalCenter: parent.verticalCenter
            fillMode: Image.PreserveAspectFit
            source: myBooksButton.imageSource
            opacity: myBooksButton.imageOpacity
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            Text {
                objectName: "myBooksButtonCaption"
                text: myBooksButton.buttonText
                font.bold: true
                font.pixelSize: normalFontSize
                color: myBooksButton.textColor
            }
            Text {
                objectName: "myBooksButtonCount"
                visible: myBooksButton.countTextVisible && text !== ""
                text: myBooksButton.countText
                font.bold: true
                font.pixelSize: smallFontSize
                color: myBooksButton.textColor
            }
        }
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        onEntered: ui.setCursor(mouseArea, "PointingHandCursor")
        onExited: ui.setCursor(mouseArea, "ArrowCursor")
        onClicked: myBooksButton.buttonClicked()
    }
}
