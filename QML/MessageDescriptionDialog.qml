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

            // Measures the text as the label below wraps it (line feeds read as blanks there),
            // so the label sits at the top of the box; at most 20 lines.
            Text {
                id: measure
                visible: false
                width: body.width
                wrapMode: Text.WordWrap
                maximumLineCount: 20
                textFormat: Text.PlainText
                font.pixelSize: normalFontSize
                text: desc.replace(/\n/g, " ")
            }

            // The service's text stays text: the label escapes it and links only its web and
            // mail addresses, which open through the program's link opener.
            Label {
                id: body
                objectName: "messageText"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 6
                height: Math.min(measure.height + 6, parent.height - 12)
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
