import QtQuick 2.0

// Shown while a book is copied to the e-reader: a page travelling from the computer to it, and
// how much of the book is there.
Item {
    id: root
    objectName: "transferToDeviceDialog"
    width: 500
    height: 150

    // The copy under way, 0 to 100; 0 once the copy has gone.
    property int percent: bookCopy ? bookCopy.percent : 0

    Rectangle {
        anchors.fill: parent
        border.width: 10
        border.color: "lightgrey"
        radius: 10
    }

    Rectangle {
        id: titleStrip
        objectName: "transferTitle"
        width: root.width
        height: 30
        radius: 10
        gradient: Gradient {
            GradientStop { position: 0.0; color: "grey" }
            GradientStop { position: 1.0; color: "lightgrey" }
        }

        Text {
            anchors.left: parent.left
            anchors.leftMargin: 5
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 5
            text: qsTr("Please wait, transferring to device...")
            font.bold: true
            font.pixelSize: smallFontSize
        }

        Text {
            objectName: "transferPercent"
            anchors.right: parent.right
            anchors.rightMargin: 15
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 5
            textFormat: Text.PlainText
            text: qsTr("%1 %").arg(root.percent)
            font.bold: true
            font.pixelSize: smallFontSize
        }
    }

    Rectangle {
        objectName: "transferProgress"
        x: 45
        y: 126
        width: root.width - 90
        height: 8
        radius: 4
        color: "lightgrey"

        Rectangle {
            objectName: "transferProgressDone"
            width: parent.width * Math.min(Math.max(root.percent, 0), 100) / 100
            height: parent.height
            radius: parent.radius
            color: "green"
        }
    }

    Image {
        id: computer
        objectName: "transferComputer"
        x: 45
        y: 50
        width: 70
        height: 70
        source: "../Images/computer.png"
        sourceSize: Qt.size(width, height)
        smooth: true
    }

    Image {
        id: device
        objectName: "transferDevice"
        anchors.right: parent.right
        anchors.rightMargin: 45
        y: 50
        width: 55
        height: 70
        source: "../Images/device.png"
        sourceSize: Qt.size(width, height)
        smooth: true
    }

    Image {
        id: content
        objectName: "transferContent"
        y: 50
        x: computer.x + computer.width
        source: "../Images/contentDelievery.png"
        smooth: true

        NumberAnimation on x {
            from: computer.width + computer.x
            to: root.width - device.width - 45 - 40 - 10
            duration: 2500
            loops: Animation.Infinite
        }
    }
}
