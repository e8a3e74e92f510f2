import QtQuick
import com.vellox.ui 1.0

// One book of the reading history: cover, title and author, format, rating, year, the date it
// came back and the action button. Its dialogs leave the history list as it is.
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
    property string itemBookReturnDate

    function loans() { return digitalLibrary.myBooks.loanedDocuments }
    function holds() { return digitalLibrary.myBooks.queueListDocuments }
    function slotsTaken() { return !loans().canLoanMoreBooks || !holds().canQueueMoreBooks }
    function updateStatus() {
        statusButton.buttonType = digitalLibrary.buttonTypeForStatus(itemBookStatus)
        statusButton.buttonText = digitalLibrary.buttonTextForStatus(itemBookStatus)
        footerText.text = digitalLibrary.bookStatusFooterText(itemBookStatus)
        footerText.visible = footerText.text !== "" && slotsTaken()
        statusColumn.spacing = slotsTaken() ? 10 : 0
    }
    function showDetails() {
        ui.showBookDetailsDialog(itemBookId, "MyBooks::historyListDocuments")
    }

    onItemBookStatusChanged: updateStatus()
    Component.onCompleted: updateStatus()

    Connections {
        target: row.loans()
        function onNumberOfBooksInLoanedListChanged() { row.updateStatus() }
        function onCanLoanMoreBooksChanged() { row.updateStatus() }
    }
    Connections {
        target: row.holds()
        function onNumberOfBooksInHoldListChanged() { row.updateStatus() }
        function onNumberOfBooksInReservedListChanged() { row.updateStatus() }
        function onCanQueueMoreBooksChanged() { row.updateStatus() }
    }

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
            bookCoverSize: row.itemBookCoverSize
            bookId: row.itemBookId
            bookFormatName: row.itemBookFormat
            bookName: row.itemBookTitle
            bookAuthorName: row.itemBookAuthor
            onClicked: row.showDetails()
        }

        Column {
            id: titleColumn
            width: row.width * 0.2
            height: row.height
            Text {
                objectName: "rowTitle"
                width: parent.width
                height: row.height / 2 - 5
                text: row.itemBookTitle
                textFormat: Text.PlainText
                font.pixelSize: normalFontSize
                font.bold: true
                color: "#666666"
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                verticalAlignment: Text.AlignBottom
            }
            Text {
                objectName: "rowAuthor"
                width: parent.width
                height: row.height / 2 - 5
                text: row.itemBookAuthor
                textFormat: Text.PlainText
                font.pixelSize: normalFontSize
                font.bold: true
                color: "#999999"
                elide: Text.ElideRight
                verticalAlignment: Text.AlignTop
            }
        }

        Item {
            width: 80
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
            width: 70
            height: row.height
            text: row.itemBookYear
            textFormat: Text.PlainText
            font.pixelSize: normalFontSize
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        Text {
            objectName: "rowReturnDate"
            width: 150
            height: row.height
            text: row.itemBookReturnDate
            textFormat: Text.PlainText
            font.pixelSize: normalFontSize
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        Column {
            id: statusColumn
            objectName: "statusColumn"
            width: row.itemBookStatus === "" ? 0
                : Math.max(0, row.width - 30 - cover.width - titleColumn.width - 400 - 60)
            anchors.verticalCenter: parent.verticalCenter

            Button {
                id: statusButton
                objectName: "statusButton"
                anchors.right: parent.right
                width: 180
                height: 30
                radius: 4
                visible: buttonText !== ""
                buttonText: ""
                onButtonClicked: row.showDetails()
            }

            Text {
                id: footerText
                objectName: "statusFooter"
                anchors.horizontalCenter: statusButton.horizontalCenter
                visible: false
                font.pointSize: 10
                color: "black"
            }
        }
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: "lightgray"
    }
}
