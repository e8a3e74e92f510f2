import QtQuick
import com.vellox.ui 1.0

// One loan in the loans list: cover, title and author, format, rating, year, days left and the
// buttons to transfer, read or listen, and return.
Rectangle {
    id: row

    property string itemBookCoverSize: "small"
    property string itemBookId
    property string itemBookCatalogId
    property string itemBookTitle
    property string itemBookAuthor
    property int itemBookRating
    property string itemBookFormat
    property string itemBookYear
    property string itemBookStatus
    property int itemBookDaysLeft: 0
    property bool itemBookExpired: false
    property bool itemBookDownloaded: false

    property var reader: typeof eReaderManager !== "undefined" ? eReaderManager : null

    // Reads the adaptor's device properties itself, so that the binding follows its
    // announcements: a device that comes or goes, and what a look at its books found.
    function transferOffered() {
        var looking = reader !== null ? reader.isLookingAtExternalDevice : undefined
        return reader !== null && reader.isExternalDeviceConnected === true && itemBookDownloaded
            && typeof reader.isBookOnExternalDevice === "function" && !reader.isBookOnExternalDevice(itemBookId)
    }
    function transfer() {
        if (reader === null || typeof reader.transferToDevice !== "function")
            return
        reader.transferToDevice(itemBookId)
        reader.externalDeviceConnected()
    }
    function showDetails() {
        ui.showBookDetailsDialog(itemBookCatalogId)
    }

    function updateStatus() {
        statusButton.buttonType = digitalLibrary.buttonTypeForStatus(itemBookStatus)
        statusButton.buttonText = digitalLibrary.buttonTextForStatus(itemBookStatus)
    }

    onItemBookStatusChanged: updateStatus()
    Component.onCompleted: updateStatus()

    color: "white"
    clip: true

    MouseArea {
        id: rowArea
        anchors.fill: parent
        hoverEnabled: true
        onEntered: ui.setCursor(rowArea, "PointingHandCursor")
        onExited: ui.setCursor(rowArea, "ArrowCursor")
        onClicked: row.showDetails()
    }

    Row {
        anchors { fill: parent; leftMargin: 15; rightMargin: 15 }
        spacing: 10

        BookLabel {
            id: cover
            objectName: "rowCover"
            anchors.verticalCenter: parent.verticalCenter
            bookCoverSize: row.itemBookCoverSize
            bookId: row.itemBookId
            bookFormatName: row.itemBookFormat
            bookName: row.itemBookTitle
            bookAuthorName: row.itemBookAuthor
            onClicked: row.showDetails()
        }

        Column {
            width: row.width * 0.25
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            clip: true
            Text {
                objectName: "rowTitle"
                width: parent.width
                text: row.itemBookTitle
                textFormat: Text.PlainText
                font.pixelSize: largeFontSize
                font.bold: true
                color: "#666666"
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                objectName: "rowAuthor"
                width: parent.width
                text: row.itemBookAuthor
                textFormat: Text.PlainText
                font.pixelSize: normalFontSize
                font.bold: true
                color: "#999999"
                wrapMode: Text.Wrap
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }

        Item {
            width: 25
            height: row.height
            Image {
                objectName: "rowFormatIcon"
                anchors.centerIn: parent
                width: 18
                height: 12
                source: row.itemBookFormat === "MP3" ? "qrc:///Images/headphones.png" : "qrc:///Images/PC_indicator_ebook.png"
            }
        }

        Item {
            width: 80
            height: row.height
            RatingItem {
                anchors.centerIn: parent
                width: implicitWidth
                height: implicitHeight
                starSize: RatingItem.SmallSize
                rating: row.itemBookRating
                readOnly: true
            }
        }

        Text {
            width: 60
            height: row.height
            text: row.itemBookYear
            textFormat: Text.PlainText
            font.pixelSize: normalFontSize
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        Text {
            objectName: "rowDaysLeft"
            width: row.width * 0.1
            height: row.height
            text: row.itemBookExpired ? qsTr("Expired")
                : (row.itemBookDaysLeft > 0 ? row.itemBookDaysLeft + qsTr(" Day(s) left") : qsTr("Expires Today"))
            font.pixelSize: normalFontSize
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
        }
    }

    Row {
        anchors { right: parent.right; rightMargin: 15; verticalCenter: parent.verticalCenter }
        spacing: 5

        Button {
            objectName: "transferButton"
            height: 30
            width: visible ? 150 : 0
            visible: row.transferOffered()
            buttonText: qsTr("Transfer To Device")
            // Set once made: a type given at creation is not applied.
            Component.onCompleted: buttonType = "green"
            onButtonClicked: row.transfer()
        }

        Button {
            objectName: "continueButton"
            height: 30
            buttonText: row.itemBookFormat === "MP3" ? qsTr("Continue Listening") : qsTr("Continue Reading")
            // Set once made: a type given at creation is not applied.
            Component.onCompleted: buttonType = "green"
            onButtonClicked: {
                if (row.itemBookFormat === "MP3")
                    ui.openBookForListening(row.itemBookId)
                else
                    ui.openBookForReading(row.itemBookId)
            }
        }

        Button {
            id: statusButton
            objectName: "statusButton"
            height: 30
            width: 80
            visible: buttonText !== ""
            buttonText: ""
            onButtonClicked: row.showDetails()
        }
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: "lightgray"
    }
}
