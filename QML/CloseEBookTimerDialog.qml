import QtQuick

// Counts the open book's last seconds down, then closes itself accepted.
Rectangle {
    id: countDown
    objectName: "closeEBookTimerDialog"
    width: 400
    height: 120
    color: "white"

    property int count: 10

    Timer {
        id: tick
        objectName: "countDownTimer"
        interval: tickInterval
        repeat: true
        running: true
        onTriggered: {
            countDown.count = countDown.count - 1
            if (countDown.count <= 0) {
                stop()
                dialog.accept()
            }
        }
    }

    Text {
        id: message
        objectName: "countDownText"
        anchors.fill: parent
        anchors.margins: 10
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        font.pixelSize: 15
        text: qsTr("The book will be closed automatically in ") + countDown.count + " seconds "
              + qsTr("either because it was returned elsewhere or because its loan duration has expired.")
    }

    Component.onCompleted: dialog.closeButtonVisible = false
}
