import QtQuick

// Asks for the address that the notices for held books go to.
Rectangle {
    id: request
    objectName: "emailRequestDialog"
    width: 400
    height: 250
    color: "white"

    Text {
        id: prompt
        objectName: "emailPrompt"
        anchors.top: parent.top
        anchors.topMargin: 30
        anchors.horizontalCenter: parent.horizontalCenter
        textFormat: Text.PlainText
        font.pixelSize: normalFontSize
        text: "Please enter your email for noti\uFB01cations."
    }

    Rectangle {
        id: fieldFrame
        anchors.top: prompt.bottom
        anchors.topMargin: 15
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width * 0.78
        height: 30
        radius: 5
        color: "#eeeeee"
        border.width: 1
        border.color: "lightgray"

        TextInput {
            id: emailField
            objectName: "emailField"
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            selectByMouse: true
            font.pixelSize: normalFontSize
            enabled: !digitalLibrary.notificatonStatus
            text: digitalLibrary.notificatonStatus ? digitalLibrary.userEmail : ""
            color: enabled ? "black" : "#888888"
        }
    }

    Row {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 30
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 20

        Button {
            id: cancelButton
            objectName: "cancelButton"
            width: 100
            height: 35
            buttonText: qsTr("Cancel")
            onButtonClicked: dialog.reject()
        }

        Button {
            id: saveButton
            objectName: "saveButton"
            width: 100
            height: 35
            buttonText: qsTr("Save")
            enabled: !digitalLibrary.notificatonStatus
            opacity: enabled ? 1 : 0.5
            onButtonClicked: {
                if (digitalLibrary.setEmailNofiticationStatus(true, emailField.text)) {
                    emailField.enabled = false
                    ui.showThankYouDialog()
                }
                dialog.reject()
            }
        }
    }

    Component.onCompleted: {
        if (!digitalLibrary.notificatonStatus)
            emailField.forceActiveFocus()
    }
}
