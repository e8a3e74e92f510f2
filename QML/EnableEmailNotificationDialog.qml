import QtQuick

// Offers e-mail notices for held books when the patron places a hold.
Rectangle {
    id: offer
    objectName: "enableEmailNotificationDialog"
    width: 400
    height: 250
    color: "white"

    Text {
        id: question
        objectName: "offerQuestion"
        anchors.top: parent.top
        anchors.topMargin: 30
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.right: parent.right
        anchors.rightMargin: 20
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        // Styled text lays the run of blanks out as one, so the sentence reads on.
        textFormat: Text.StyledText
        font.pixelSize: 12
        text: "Would you like to receive an email noti\uFB01cation when the digital books"
              + "               you've placed on hold become available to borrow ?"
    }

    Row {
        anchors.top: question.bottom
        anchors.topMargin: 30
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 20

        Button {
            id: yesButton
            objectName: "yesButton"
            width: 165
            height: 35
            buttonText: qsTr("Yes, notify me")
            onButtonClicked: dialog.accept()
        }

        Button {
            id: noButton
            objectName: "noButton"
            width: 165
            height: 35
            buttonText: qsTr("No, don't notify me")
            onButtonClicked: {
                ui.showMessage("Enable Email Notification",
                               " The choice for email notification can be changed from Account Profile later.")
                digitalLibrary.setEmailNofiticationStatus(false, "")
                dialog.reject()
            }
        }
    }

    Text {
        id: hint
        objectName: "offerHint"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 10
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: "#666666"
        text: "To change your email notifications, select \"Email Notifications\" in the \"Account Profile\" menu."
    }
}
