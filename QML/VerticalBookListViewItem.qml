import QtQuick
import com.vellox.ui 1.0

// One row of the framed list: cover, title and author, format, rating, year and status button.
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

    function loans() { return digitalLibrary.myBooks.loanedDocuments }
    function holds() { return digitalLibrary.myBooks.queueListDocuments }
    function slotsTaken() {
        return !loans().canLoanMoreBooks || !holds().canQueueMoreBooks
            || loans().numberOfBooksInLoanedList + holds().numberOfBooksInReservedList >= digitalLibrary.maxLoanedDocuments
    }
    function updateStatus() {
        actionButton.buttonType = digitalLibrary.buttonTypeForStatus(itemBookStatus)
        actionButton.buttonText = digitalLibrary.buttonTextForStatus(itemBookStatus)
        footerText.text = digitalLibrary.bookStatusFooterText(itemBookStatus)
        statusColumn.spacing = slotsTaken() ? 10 : 0
    }
    function updateCounts() {
        footerText.text = digitalLibrary.bookStatusFooterText(itemBookStatus)
        actionButton.buttonType = digitalLibrary.buttonTypeForStatus(itemBookStatus)
        statusColumn.spacing = slotsTaken() ? 10 : 0
    }

    onItemBookStatusChanged: updateStatus()
    Component.onCompleted: updateStatus()

    Connections {
        target: row.loans()
        function onNumberOfBooksInLoanedListChanged() { row.updateCounts() }
    }
    Connections {
        target: row.holds()
        function onNumberOfBooksInHoldListChanged() { row.updateCounts() }
        function onNumberOfBooksInReservedListChanged() { row.updateCounts() }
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
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: parent.bottom; leftMargin: 15; rightMargin: 15 }
        spacing: 10

        BookLabel {
            id: cover
            objectName: "rowCover"
            bookCoverSize: row.itemBookCoverSize
            bookId: row.itemBookId
            bookFormatName: row.itemBookFormat
            bookName: row.itemBookTitle
            bookAuthorName: row.itemBookAuthor
            showDetailsOnClick: true
        }

        Column {
            width: row.width * 0.35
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
            width: 100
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
                objectName: "rowRating"
                anchors.centerIn: parent
                width: implicitWidth
                height: implicitHeight
                starSize: RatingItem.SmallSize
                rating: row.itemBookRating
                readOnly: true
            }
        }

        Text {
            objectName: "rowYear"
            width: 100
            height: row.height
            text: row.itemBookYear
            textFormat: Text.PlainText
            font.pixelSize: normalFontSize
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        Column {
            id: statusColumn
            objectName: "statusColumn"
            width: row.itemBookStatus === "" ? 0 : Math.max(0, row.width - 30 - cover.width - row.width * 0.35 - 300 - 50)
            anchors.verticalCenter: parent.verticalCenter

            Button {
                id: actionButton
                objectName: "statusButton"
                anchors.right: parent.right
                width: 180
                height: 30
                radius: 4
                visible: buttonText !== ""
                onButtonClicked: ui.showBookDetailsDialog(row.itemBookId)
            }

            Text {
                id: footerText
                objectName: "statusFooter"
                anchors.horizontalCenter: actionButton.horizontalCenter
                visible: text !== "" && row.itemBookStatus !== ""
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
