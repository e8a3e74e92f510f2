import QtQuick
import com.vellox.ui 1.0

// One message of the library: its subject and text, and the way to delete it.
Rectangle {
    id: description
    objectName: "messageDescriptionDialog"
    width: 300
    height: 400
    color: "white"

    Column {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        Text {
            objectName: "messageTitle"
            width: parent.width
            elide: Text.ElideRight
            textFormat: Text.PlainText
            font.bold: true
            font.pixelSize: normalFontSize
            text: title
        }

        Rectangle {
            width: parent.width
            height: 260
            border.width: 2
            border.color: "#DfDfDf"
            clip: true

            // The service's text stays text: the label escapes it and links only its web and
            // mail addresses, which open through the program's link opener.
            Label {
                id: body
                objectName: "messageText"
                anchors.fill: parent
                anchors.margins: 6
                wordWrap: true
                externalLinkOpen: true
                fontSize: normalFontSize
                text: desc
            }
        }

        Button {
            id: deleteButton
            objectName: "deleteButton"
            width: 75
            height: 30
            radius: 2
            buttonText: qsTr("Delete")
            onButtonClicked: {
                digitalLibrary.markMessagesArchived(messageID)
                dialog.accept()
            }
        }
    }
}
