import QtQuick

// The description tab of the open book's details: the summary and the book's facts.
Column {
    id: description
    spacing: 10

    property string summary
    property string isbn
    property string publisher
    property string publishingYear
    property string format
    property string narrator
    property string duration
    property string sizeText

    RichText {
        objectName: "summaryText"
        width: description.width
        height: 140
        text: description.summary
    }

    Row {
        id: footer
        width: description.width
        height: 35
        spacing: 5

        readonly property real columnWidth: width / 2 - 5

        Column {
            objectName: "factsColumn"
            width: footer.columnWidth
            spacing: 2

            DetailsFactRow { objectName: "isbnRow"; label: qsTr("ISBN"); value: description.isbn }
            DetailsFactRow { objectName: "publisherRow"; label: qsTr("Publisher"); value: description.publisher }
            DetailsFactRow { objectName: "yearRow"; label: qsTr("Published in"); value: description.publishingYear }
            DetailsFactRow { objectName: "formatRow"; label: qsTr("Format"); value: description.format }
        }

        Rectangle {
            width: 1
            height: 70
            color: "transparent"
            border.width: 1
            border.color: "lightgrey"
        }

        Column {
            objectName: "audioColumn"
            width: footer.columnWidth
            spacing: 2

            DetailsFactRow {
                objectName: "narratorRow"
                height: 15
                visible: value !== ""
                label: qsTr("Narrator")
                value: description.narrator
            }
            DetailsFactRow {
                objectName: "durationRow"
                height: 15
                visible: value !== ""
                label: qsTr("Listening Time")
                value: description.duration === "" ? "" : ui.milliSecondsToHHMMSS(description.duration)
            }
            DetailsFactRow {
                objectName: "sizeRow"
                height: 15
                visible: value !== ""
                label: qsTr("Size")
                value: description.sizeText
            }
        }
    }
}
