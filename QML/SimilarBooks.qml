import QtQuick
import com.vellox.korvane 1.0

// The "Similar books" tab of the book details dialog: books the service relates to one book.
Rectangle {
    id: similarBooks
    objectName: "similarBooks"
    color: "transparent"

    property string bookId

    signal similarBookClicked(string sbookid)

    function valueText(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    function showBooks(records) {
        bookModel.clear()
        for (var i = 0; i < records.length; ++i) {
            var record = records[i] || {}
            var attributes = record.attributes || {}
            bookModel.append({
                "bookID": valueText(record.documentID),
                "bookTitle": digitalLibrary.plainText(valueText(record.displayName)),
                "bookAuthor": digitalLibrary.plainText(valueText(attributes[attr_Author])),
                "bookFormat": record.format ? valueText(record.format.name) : ""
            })
        }
        statusText.text = bookModel.count > 0 ? "" : qsTr("no similar books")
        statusText.visible = bookModel.count === 0
    }

    function showNone() {
        bookModel.clear()
        statusText.text = qsTr("no similar books")
        statusText.visible = true
    }

    onBookIdChanged: {
        var args = relatedCall.arguments
        args[1] = bookId
        relatedCall.arguments = args
        relatedCall.call()
    }

    KorvaneCall {
        id: relatedCall
        serviceName: "WSDocMgmt"
        methodName: "getDocumentsRelatedToDocument"
        arguments: [digitalLibrary.token, "", 1, -1]
        onCallIssued: {
            statusText.text = qsTr("fetching similar books...")
            statusText.visible = true
            bookModel.clear()
        }
        onCallDone: {
            var records = null
            try {
                records = JSON.parse(relatedCall.resultJSON())
            } catch (e) {
                records = null
            }
            if (Array.isArray(records))
                similarBooks.showBooks(records)
            else
                similarBooks.showNone()
        }
        onCallError: similarBooks.showNone()
        onCallTimeout: similarBooks.showNone()
    }

    ListModel {
        id: bookModel
    }

    Text {
        id: statusText
        objectName: "similarStatus"
        anchors.centerIn: parent
        font.pixelSize: veryLargeFontSize
        font.bold: true
        color: "lightgray"
    }

    ListView {
        id: bookList
        objectName: "similarList"
        anchors { left: parent.left; right: parent.right; leftMargin: 10; rightMargin: 10; verticalCenter: parent.verticalCenter }
        height: mediumBookCoverHeight + 20
        orientation: ListView.Horizontal
        spacing: 40
        clip: true
        snapMode: ListView.SnapToItem
        boundsBehavior: Flickable.StopAtBounds
        model: bookModel
        delegate: BookLabel {
            objectName: "similarBook_" + model.bookID
            bookCoverSize: "medium"
            bookId: model.bookID
            bookName: model.bookTitle
            bookAuthorName: model.bookAuthor
            bookFormatName: model.bookFormat
            onClicked: function(bookid) { similarBooks.similarBookClicked(bookid) }
        }

        // The row is wider than the dialog: the mouse wheel moves it along, a book at a time
        // for each notch, as dragging it does.
        WheelHandler {
            objectName: "similarWheel"
            target: null
            onWheel: function(event) {
                var delta = event.angleDelta.y !== 0 ? event.angleDelta.y : event.angleDelta.x
                if (delta === 0 || bookList.contentWidth <= bookList.width)
                    return
                var step = (mediumBookCoverWidth + bookList.spacing) * (delta > 0 ? -1 : 1)
                var end = bookList.originX + bookList.contentWidth - bookList.width
                bookList.contentX = Math.max(bookList.originX, Math.min(end, bookList.contentX + step))
            }
        }
    }
}
