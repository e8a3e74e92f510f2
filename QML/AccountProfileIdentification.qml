import QtQuick

// The account profile's first tab: which library the patron is signed in to.
Item {
    id: identification
    objectName: "libraryIdentificationTab"

    Column {
        id: rows
        anchors.fill: parent
        anchors.margins: 20
        spacing: 20

        Repeater {
            model: [
                { "key": "libraryName", "label": qsTr("Library Name"), "value": digitalLibrary.name },
                { "key": "country", "label": qsTr("Country"), "value": digitalLibrary.countryName },
                { "key": "stateCode",
                  "label": digitalLibrary.natureName === provinceNatureName ? qsTr("Province Code") : qsTr("State Code"),
                  "value": digitalLibrary.state },
                { "key": "city", "label": qsTr("City"), "value": digitalLibrary.city }
            ]

            delegate: Rectangle {
                objectName: modelData.key + "Row"
                width: rows.width
                height: 50
                border.width: 1
                border.color: "black"

                Text {
                    objectName: modelData.key + "Label"
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width / 2 - 15
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    font.pixelSize: index === 0 ? normalFontSize : smallFontSize
                    text: modelData.label
                }

                Text {
                    objectName: modelData.key + "Value"
                    anchors.left: parent.horizontalCenter
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    font.pixelSize: smallFontSize
                    text: modelData.value
                }
            }
        }

        Button {
            id: logOutButton
            objectName: "logOutButton"
            anchors.horizontalCenter: parent.horizontalCenter
            height: 35
            buttonText: qsTr("Log Out Account")
            onButtonClicked: {
                ui.eraseLoginInformationAndRestart()
                // Signed out, the profile goes too, so that nothing holds the program open; a
                // patron who declined to sign out while offline stays here.
                if (!digitalLibrary.loggedIn)
                    dialog.reject()
            }
        }
    }
}
