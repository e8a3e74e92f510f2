import QtQuick
import com.vellox.ui 1.0

// One hold or reservation: cover, title and author, format, rating, year, the days until the
// book comes (a hold) or until it must be borrowed (a reservation), and the action button.
Rectangle {
    id: row

    property string itemBookCoverSize: "small"
    property string itemBookId
    property string itemBookTitle
    property string itemBookAuthor
    property int itemBookRating
    property string itemBookFormat
    property string itemBookYear
    property string itemBookStatus
    property int itemAvailableInHowManyDays: 0
    property int itemExpiresInHowManyDays: 0

    // A reservation is a held book that the patron can borrow now.
    readonly property bool reserved: statusButton.buttonText === digitalLibrary.buttonTextForStatus("RESERVATION")

    function updateStatus() {
        statusButton.buttonType = digitalLibrary.buttonTypeForStatus(itemBookStatus)
        statusButton.buttonText = digitalLibrary.buttonTextForStatus(itemBookStatus)
    }

    onItemBookStatusChanged: updateStatus()
    Component.onCompleted: updateStatus()

    // The button's colour follows the free loan slots.
    Connections {
        target: digitalLibrary.myBooks.loanedDocuments
        function onNumberOfBooksInLoanedListChanged() { row.updateStatus() }
    }
    Connections {
        target: digitalLibrary.myBooks.queueListDocuments
        function onNumberOfBooksInHoldListChanged() { row.updateStatus() }
        function onNumberOfBooksInReservedListChanged() { row.updateStatus() }
    }

    color: "white"
    clip: true

    MouseArea {
        id: rowArea
        anchors.fill: parent
        hoverEnabled: true
        onEntered: ui.setCursor(rowArea, "PointingHandCursor")
        onExited: ui.setCursor(rowArea, "ArrowCursor")
        onClicked: ui.showBookDetailsDialog(row.itemBookId)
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
            showDetailsOnClick: true
        }

        Column {
            id: titleColumn
            width: row.width * 0.3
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
            width: 50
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
            width: 100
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
            width: 50
            height: row.height
            text: row.itemBookYear
            textFormat: Text.PlainText
            font.pixelSize: normalFontSize
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        Column {
            width: 100
            anchors.verticalCenter: parent.verticalCenter
            Text {
                objectName: "availableHint"
                width: parent.width
                visible: !row.reserved
                text: row.itemAvailableInHowManyDays < 0 ? ""
                    : qsTr("Available in ") + row.itemAvailableInHowManyDays + qsTr(" day(s)")
                font.pixelSize: smallFontSize
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "expiryHint"
                width: parent.width
                visible: row.reserved
                text: row.itemExpiresInHowManyDays < 0 ? ""
                    : qsTr("Expires in ") + row.itemExpiresInHowManyDays + qsTr(" day(s)")
                font.pixelSize: smallFontSize
                wrapMode: Text.Wrap
            }
        }

        Item {
            objectName: "statusColumn"
            width: row.itemBookStatus === "" ? 0
                : Math.max(0, row.width - 30 - cover.width - titleColumn.width - 300 - 60)
            height: row.height

            Button {
                id: statusButton
                objectName: "statusButton"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: 180
                height: 30
                visible: buttonText !== ""
                buttonText: ""
                onButtonClicked: ui.showBookDetailsDialog(row.itemBookId)
            }
        }
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: "lightgray"
    }
}
