import QtQuick
import com.vellox.ui 1.0
import com.vellox.korvane 1.0

// The open book's details: its catalogue record from the service, and the contents, bookmarks
// and similar books of the book itself. Without the service it still offers the contents.
Rectangle {
    id: bookDetailsDialog
    width: 650
    height: 750
    color: "white"

    property string bookSummary: ""
    property string bookStatus: ""
    property string bookISBN: ""
    property string bookPublisher: ""
    property string bookPublishingYear: ""
    property string bookFormat: ""
    property string audioBookNarrator: ""
    property string audioBookDuration: ""
    property string bookSize: ""
    // The first outcome of the service call wins.
    property bool answered: false

    function filter(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    function closeOnChoice() {
        dialog.reject()
    }

    function showSimilarBook(id) {
        dialog.reject()
        ui.showBookDetailsDialog(id)
    }

    function onCallDone() {
        if (answered)
            return
        answered = true
        var document
        try {
            document = JSON.parse(serviceCall.resultJSON())
        } catch (e) {
            document = null
        }
        if (!document || typeof document !== "object") {
            answered = false
            onCallFailed()
            return
        }
        var attributes = document.attributes || {}
        var format = document.format || {}
        var votes = document.cumulativeVotes || {}

        // Titles and authors may carry markup: they show as the book lists show them.
        var title = digitalLibrary.plainText(filter(attributes[attr_Title]))
        var author = digitalLibrary.plainText(filter(attributes[attr_Author]))
        dialog.windowTitle = digitalLibrary.plainText(filter(document.displayName))
        cover.bookId = givenBookId
        cover.bookName = title
        cover.bookAuthorName = author
        titleText.text = title
        authorText.text = author
        publishingText.text = qsTr("Published in: ") + filter(attributes[attr_Year])
        bookSummary = filter(attributes[attr_Description])
        bookISBN = filter(attributes[attr_Isbn])
        bookPublisher = filter(attributes[attr_Publisher])
        bookPublishingYear = filter(attributes[attr_Year])
        bookFormat = filter(format.name)
        audioBookNarrator = filter(attributes[attr_Narrator])
        audioBookDuration = filter(attributes[attr_Duration])
        bookSize = filter(attributes[attr_Size])
        loadingText.visible = false
        body.visible = true
        rating.rating = votes.stars === undefined ? 0 : votes.stars
    }

    function onCallFailed() {
        if (answered)
            return
        answered = true
        cover.visible = false
        formatRow.visible = false
        titleText.visible = false
        authorText.visible = false
        rating.visible = false
        offlineText.visible = true
        tabs.visible = false
        offlineTabs.visible = true
        dialog.windowTitle = qsTr("Book Information.")
        offlineTabs.addTab(qsTr("Table of contents"), contentsComponent)
        loadingText.visible = false
        body.visible = true
    }

    Component {
        id: descriptionComponent
        EBookDetailsDescription {
            objectName: "descriptionTab"
            summary: bookDetailsDialog.bookSummary
            isbn: bookDetailsDialog.bookISBN
            publisher: bookDetailsDialog.bookPublisher
            publishingYear: bookDetailsDialog.bookPublishingYear
            format: bookDetailsDialog.bookFormat
            narrator: bookDetailsDialog.audioBookNarrator
            duration: bookDetailsDialog.audioBookDuration
            sizeText: bookDetailsDialog.bookSize === "" ? "" : ui.formatFileSize(bookDetailsDialog.bookSize)
        }
    }

    Component {
        id: contentsComponent
        EBookContentsList {
            objectName: "contentsTab"
            book: eBook ? eBook.book : null
            onEntryChosen: bookDetailsDialog.closeOnChoice()
        }
    }

    Component {
        id: bookmarksComponent
        EBookBookmarksList {
            objectName: "bookmarksTab"
            book: eBook ? eBook.book : null
            onEntryChosen: bookDetailsDialog.closeOnChoice()
        }
    }

    Text {
        id: loadingText
        objectName: "loadingText"
        anchors.centerIn: parent
        text: qsTr("loading...")
        font.pixelSize: massiveFontSize
        color: "#999999"
    }

    Item {
        id: body
        objectName: "detailsBody"
        anchors.fill: parent
        visible: false

        Text {
            id: offlineText
            objectName: "offlineText"
            anchors { top: parent.top; topMargin: 100; horizontalCenter: parent.horizontalCenter }
            horizontalAlignment: Text.AlignHCenter
            visible: false
            text: qsTr("You are currently offline,\n please check your internet connection.")
            font.pixelSize: massiveFontSize
            color: "#999999"
        }

        BookLabel {
            id: cover
            objectName: "detailsCover"
            x: 20
            y: 20
            bookCoverSize: "big"
            showDetailsOnClick: false
            bookFormatName: bookDetailsDialog.bookFormat
        }

        Column {
            id: facts
            anchors { left: cover.right; leftMargin: 30; right: parent.right; rightMargin: 30; top: parent.top; topMargin: 30 }
            height: cover.height
            spacing: 9

            Text {
                id: titleText
                objectName: "titleText"
                width: facts.width
                textFormat: Text.PlainText
                font.pixelSize: largeFontSize
                font.bold: true
                color: "#515151"
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }

            Text {
                id: authorText
                objectName: "authorText"
                width: facts.width
                textFormat: Text.PlainText
                font.pixelSize: largeFontSize
                color: "#999999"
                elide: Text.ElideRight
            }

            Text {
                id: publishingText
                objectName: "publishingText"
                width: facts.width
                textFormat: Text.PlainText
                font.pixelSize: normalFontSize
                color: "black"
            }

            Row {
                id: formatRow
                objectName: "formatRow"
                spacing: 5

                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 12
                    source: "../Images/PC_indicator_ebook.png"
                }

                Text {
                    text: qsTr("eBook, Digital Edition")
                    font.pixelSize: normalFontSize
                }
            }

            Item {
                width: 1
                height: 71
            }

            RatingItem {
                id: rating
                objectName: "detailsRating"
                starSize: RatingItem.BigSize
                width: implicitWidth
                height: 40
            }
        }

        TabWidget {
            id: tabs
            objectName: "detailsTabs"
            anchors { left: parent.left; right: parent.right; top: cover.bottom; bottom: parent.bottom; margins: 20 }
        }

        TabWidget {
            id: offlineTabs
            objectName: "offlineTabs"
            visible: false
            anchors { left: parent.left; right: parent.right; top: cover.bottom; bottom: parent.bottom; margins: 20 }
        }
    }

    HourGlass {
        id: hourGlass
        objectName: "hourGlass"
        width: 200
        height: 200
        anchors.centerIn: parent
        visible: false
        onVisibleChanged: dialog.enabled = !visible
    }

    KorvaneCall {
        id: serviceCall
        serviceName: "WSDocMgmt"
        methodName: "getDocument"
        arguments: [digitalLibrary.token, givenBookId]
        onCallDone: bookDetailsDialog.onCallDone()
        onCallError: bookDetailsDialog.onCallFailed()
        onCallTimeout: bookDetailsDialog.onCallFailed()
    }

    Component.onCompleted: {
        dialog.windowTitle = qsTr("Fetching book information...")
        tabs.addTab(qsTr("Description"), descriptionComponent)
        tabs.addTab(qsTr("Table of contents"), contentsComponent)
        tabs.addTab(qsTr("Bookmarks"), bookmarksComponent)
        var similarComponent = Qt.createComponent("SimilarBooks.qml")
        if (similarComponent.status === Component.Ready) {
            var similar = tabs.addTab(qsTr("Similar books"), similarComponent)
            similar.bookId = givenBookId
            similar.similarBookClicked.connect(bookDetailsDialog.showSimilarBook)
        }
        if (!serviceCall.call())
            onCallFailed()
    }
}
