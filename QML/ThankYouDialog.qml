import QtQuick

// Thanks the patron once an e-mail address was saved.
Rectangle {
    id: thankYou
    objectName: "thankYouDialog"
    width: 300
    height: 200
    color: "white"

    Text {
        id: messageText
        objectName: "thankYouMessage"
        anchors.top: parent.top
        anchors.topMargin: 50
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.right: parent.right
        anchors.rightMargin: 20
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        font.pixelSize: normalFontSize
        text: message
    }

    Button {
        id: okButton
        objectName: "okButton"
        width: 80
        height: 30
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        buttonText: qsTr("Ok")
        onButtonClicked: dialog.accept()
    }
}
