import QtQuick

// The account profile's second tab: whether, and to which address, the service mails the patron
// when a held book can be borrowed.
Item {
    id: notification
    objectName: "emailNotificationTab"

    property bool userEmailWasEmpty: true
    property bool yesSelected: digitalLibrary.isUserNotified && digitalLibrary.notificatonStatus
    property bool editing: false
    readonly property bool verificationPending: digitalLibrary.isUserNotified
        && digitalLibrary.notificatonStatus
        && !(digitalLibrary.isEmailVerified
             && digitalLibrary.notificationEmail === digitalLibrary.userEmail)

    function initialAddress() {
        if (digitalLibrary.userEmail === "" || !digitalLibrary.notificatonStatus)
            return ""
        if (digitalLibrary.isEmailVerified
                && digitalLibrary.notificationEmail !== digitalLibrary.userEmail)
            return digitalLibrary.notificationEmail
        return digitalLibrary.userEmail
    }

    function choose(yes) {
        if (yesSelected === yes)
            return
        yesSelected = yes
        if (yes && emailField.text === "") {
            emailField.enabled = true
            emailField.forceActiveFocus()
        } else if (!yes) {
            emailField.enabled = false
        }
    }

    // "No" switches notices off and needs no address; "Yes" needs one that differs from what
    // the service already has, unless the patron asked to edit it.
    function saveAllowed() {
        if (!yesSelected)
            return digitalLibrary.notificatonStatus
        if (emailField.text === "")
            return false
        return editing || !digitalLibrary.notificatonStatus
    }

    function save() {
        if (!ui.isNetworkAvailable()) {
            ui.showMessage(qsTr("Network Error!"),
                           qsTr("You are currently offline. Please try this feature again when you are online."))
            return
        }
        var address = emailField.text
        if (yesSelected && !digitalLibrary.isValidEmail(address)) {
            ui.showMessage(qsTr("Information"), qsTr("Please enter valid Email ID."))
            return
        }
        if (yesSelected && address === digitalLibrary.notificationEmail) {
            ui.showMessage(qsTr("Information"), qsTr("This Email ID has already been saved."))
            return
        }
        emailField.focus = false
        if (!yesSelected) {
            digitalLibrary.setEmailNofiticationStatus(false, "")
            return
        }
        var oldAddress = userEmailWasEmpty ? "" : address
        if (digitalLibrary.setEmailNofiticationStatus(true, address)) {
            editing = false
            if (digitalLibrary.userEmail === oldAddress)
                ui.showThankYouDialog("Old email registered")
            else
                ui.showThankYouDialog()
        }
    }

    Column {
        anchors.fill: parent
        anchors.margins: 15
        spacing: 12

        Column {
            id: verificationNotice
            objectName: "verificationNotice"
            width: parent.width
            spacing: 6
            visible: notification.verificationPending

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                font.pixelSize: smallFontSize
                color: "#990000"
                text: "Veri\uFB01cation Pending\n Please check your inbox and con\uFB01rm your email address"
            }

            Button {
                objectName: "resendVerificationButton"
                anchors.horizontalCenter: parent.horizontalCenter
                height: 28
                fontSize: smallFontSize
                buttonText: qsTr("Send Verification Link Again")
                onButtonClicked: digitalLibrary.setEmailNofiticationStatus(true, emailField.text)
            }
        }

        Text {
            objectName: "notificationQuestion"
            width: parent.width
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            font.pixelSize: normalFontSize
            text: "Would you like to receive an email noti\uFB01cation when digital books you've placed on hold become available to borrow ?"
        }

        RadioChoice {
            objectName: "yesChoice"
            text: qsTr("Yes, notify me")
            checked: notification.yesSelected
            onClicked: notification.choose(true)
        }

        RadioChoice {
            objectName: "noChoice"
            text: qsTr("No, don't notify me")
            checked: !notification.yesSelected
            onClicked: notification.choose(false)
        }

        Text {
            visible: notification.yesSelected
            textFormat: Text.PlainText
            font.pixelSize: normalFontSize
            text: "Please enter your email for notifications."
        }

        Row {
            visible: notification.yesSelected
            width: parent.width
            spacing: 8

            Rectangle {
                width: parent.width - editButton.width - 8
                height: 30
                radius: 5
                color: emailField.enabled ? "white" : "#eeeeee"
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
                    color: enabled ? "black" : "#666666"
                }
            }

            Button {
                id: editButton
                objectName: "editButton"
                width: 60
                height: 30
                buttonText: qsTr("Edit")
                onButtonClicked: {
                    notification.editing = true
                    emailField.enabled = true
                    emailField.forceActiveFocus()
                }
            }
        }
    }

    Row {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 20

        Button {
            objectName: "cancelButton"
            width: 90
            height: 35
            buttonText: qsTr("Cancel")
            onButtonClicked: dialog.reject()
        }

        Button {
            id: saveButton
            objectName: "saveButton"
            width: 90
            height: 35
            buttonText: qsTr("Save")
            enabled: notification.saveAllowed()
            opacity: enabled ? 1 : 0.5
            onButtonClicked: notification.save()
        }
    }

    Component.onCompleted: {
        digitalLibrary.updateUserInformation()
        userEmailWasEmpty = digitalLibrary.userEmail === ""
        yesSelected = digitalLibrary.isUserNotified && digitalLibrary.notificatonStatus
        emailField.text = initialAddress()
        emailField.enabled = emailField.text === "" && yesSelected
    }
}
