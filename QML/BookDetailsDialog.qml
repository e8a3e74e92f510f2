import QtQuick
import com.vellox.ui 1.0
import com.vellox.korvane 1.0

// One catalogue book: cover, facts, the one action its status allows, the description and
// similar books. The host gives "givenBookId", "viewType" and itself as "dialog".
Rectangle {
    id: bookDetailsDialog
    objectName: "bookDetailsRoot"
    width: 580
    height: 610
    color: "white"

    property string bookTitle: ""
    property string bookSummary: ""
    property string bookStatus: ""
    property string bookISBN: ""
    property string bookPublisher: ""
    property string bookPublishingYear: ""
    property string bookFormat: ""
    property string bookSize: ""
    property string isAgeRestricted: ""
    property string audioBookNarrator: ""
    property string audioBookDuration: ""
    property int numberOfVotes: 0
    property int personalVotes: 0
    property int ratingCount: averageRating.rating

    // One fact of the description tab: the label, and the value 150 to the right.
    component FactLine: Item {
        property string label
        property string value
        property bool shown: true
        width: parent ? parent.width : 0
        height: shown ? 15 : 0
        visible: shown
        Text {
            width: 145
            text: parent.label
            font.pixelSize: smallFontSize
            elide: Text.ElideRight
        }
        Text {
            objectName: "factValue"
            x: 150
            width: parent.width - 150
            text: parent.value
            textFormat: Text.PlainText
            font.pixelSize: smallFontSize
            elide: Text.ElideRight
        }
    }

    // An absent value of the service record reads as the empty text.
    function valueText(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    function showBusy(busy) {
        hourGlass.visible = busy
        dialog.enabled = !busy
    }

    function fill(bookInfo) {
        var attributes = bookInfo.attributes || {}
        // Titles and authors may carry markup: they show as the book lists show them.
        bookTitle = digitalLibrary.plainText(valueText(attributes[attr_Title]))
        var author = digitalLibrary.plainText(valueText(attributes[attr_Author]))
        dialog.windowTitle = digitalLibrary.plainText(valueText(bookInfo.displayName))

        cover.bookId = givenBookId
        cover.bookName = bookTitle
        cover.bookAuthorName = author
        titleText.text = digitalLibrary.rightElideClip(bookTitle, 75)
        authorText.text = author
        yearText.text = qsTr("Published in: ") + valueText(attributes[attr_Year])

        bookSummary = valueText(attributes[attr_Description])
        bookISBN = valueText(attributes[attr_Isbn])
        bookPublisher = valueText(attributes[attr_Publisher])
        bookPublishingYear = valueText(attributes[attr_Year])
        bookFormat = bookInfo.format ? valueText(bookInfo.format.name) : ""
        bookSize = valueText(attributes[attr_Size])
        isAgeRestricted = valueText(attributes[attr_AgeRestricted])
        audioBookNarrator = valueText(attributes[attr_Narrator])
        audioBookDuration = valueText(attributes[attr_Duration])
        averageRating.rating = bookInfo.cumulativeVotes && bookInfo.cumulativeVotes.stars ? bookInfo.cumulativeVotes.stars : 0
        numberOfVotes = bookInfo.numberOfVotes ? bookInfo.numberOfVotes : 0
        personalVotes = bookInfo.personalVotes && bookInfo.personalVotes.stars ? bookInfo.personalVotes.stars : 0

        loadingText.visible = false
        content.visible = true

        var status = valueText(attributes[attr_BookStatus])
        if (digitalLibrary.myBooks.loanedDocuments.isLoaned(givenBookId)) {
            status = "LOAN"
            continueButton.visible = true
        }
        // Every action needs a signed-in patron; without one the dialog only informs.
        if (!digitalLibrary.loggedIn) {
            status = ""
            continueButton.visible = false
        }
        bookStatus = status
        actionButton.buttonText = digitalLibrary.buttonTextForStatus(status)
        actionButton.buttonType = digitalLibrary.buttonTypeForStatus(status)
        actionButton.visible = actionButton.buttonText !== ""
        statusDescription.text = digitalLibrary.bookStatusDescription(status)
    }

    function showOffline() {
        content.visible = false
        loadingText.visible = false
        offlineText.visible = true
        dialog.windowTitle = qsTr("Book Information.")
    }

    function act() {
        var status = bookStatus
        if ((status === "CAN_LOAN" || status === "RESERVATION") && isAgeRestricted === "true") {
            ui.showAgeRestrictionErrorDialog(bookTitle)
            return
        }
        if (status === "CAN_HOLD") {
            digitalLibrary.updateUserInformation()
            ui.showEnableEmailNotification()
        }
        showBusy(true)
        var done = false
        if (status === "CAN_LOAN" || status === "RESERVATION") {
            done = digitalLibrary.checkout(givenBookId)
            if (done)
                ui.requestTab("MyBooks")
        } else if (status === "CAN_WISH") {
            done = digitalLibrary.wish(givenBookId, viewType)
        } else if (status === "CAN_HOLD") {
            done = digitalLibrary.hold(givenBookId, viewType)
        } else if (status === "WISH") {
            done = digitalLibrary.unwish(givenBookId, viewType)
        } else if (status === "HOLD") {
            done = digitalLibrary.unhold(givenBookId, viewType)
        } else if (status === "LOAN") {
            // The rating dialog always ends rejected: the patron confirms the return itself.
            ui.showRatingDialog(givenBookId, ratingCount, numberOfVotes, personalVotes)
            if (ui.showBookmarkMessage(qsTr("Return Book"),
                    qsTr("Are you sure you want to return \"%1\"?").arg(bookTitle)))
                done = digitalLibrary.checkin(givenBookId, viewType)
        }
        showBusy(false)
        if (done)
            dialog.accept()
    }

    function continueReading() {
        var opened = bookFormat === "MP3" ? ui.openBookForListening(givenBookId)
                                          : ui.openBookForReading(givenBookId)
        if (opened)
            dialog.accept()
    }

    function openSimilarBook(sbookid) {
        dialog.reject()
        ui.showBookDetailsDialog(sbookid)
    }

    KorvaneCall {
        id: detailsCall
        serviceName: "WSDocMgmt"
        methodName: "getDocument"
        arguments: [digitalLibrary.token, givenBookId]
        onCallDone: {
            var bookInfo = null
            try {
                bookInfo = JSON.parse(detailsCall.resultJSON())
            } catch (e) {
                bookInfo = null
            }
            if (bookInfo && typeof bookInfo === "object")
                bookDetailsDialog.fill(bookInfo)
            else
                bookDetailsDialog.showOffline()
        }
        onCallError: bookDetailsDialog.showOffline()
        onCallTimeout: bookDetailsDialog.showOffline()
    }

    Text {
        id: loadingText
        objectName: "loadingText"
        anchors.centerIn: parent
        text: qsTr("loading...")
        font.pixelSize: massiveFontSize
        color: "#999999"
    }

    Text {
        id: offlineText
        objectName: "offlineText"
        visible: false
        anchors.centerIn: parent
        width: parent.width - 40
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: qsTr("You are currently offline,\n please check your internet connection.")
        font.pixelSize: massiveFontSize
        color: "#999999"
    }

    Item {
        id: content
        objectName: "detailsContent"
        anchors.fill: parent
        visible: false

        BookLabel {
            id: cover
            objectName: "detailsCover"
            x: 10
            y: 10
            bookCoverSize: "big"
            bookFormatName: bookDetailsDialog.bookFormat
            showDetailsOnClick: false
        }

        Column {
            id: facts
            anchors { left: cover.right; leftMargin: 30; right: parent.right; rightMargin: 30; top: parent.top; topMargin: 10 }
            spacing: 9

            Text {
                id: titleText
                objectName: "detailsTitle"
                textFormat: Text.PlainText
                width: parent.width
                font.pixelSize: largeFontSize
                font.bold: true
                color: "#515151"
                wrapMode: Text.Wrap
            }
            Text {
                id: authorText
                objectName: "detailsAuthor"
                textFormat: Text.PlainText
                width: parent.width
                font.pixelSize: largeFontSize
                color: "#999999"
                elide: Text.ElideRight
            }
            Text {
                id: yearText
                objectName: "detailsYear"
                textFormat: Text.PlainText
                width: parent.width
                font.pixelSize: normalFontSize
                elide: Text.ElideRight
            }
            Row {
                spacing: 5
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 12
                    sourceSize.width: 18
                    sourceSize.height: 12
                    source: bookDetailsDialog.bookFormat === "MP3" ? "qrc:///Images/headphones.png" : "qrc:///Images/PC_indicator_ebook.png"
                }
                Text {
                    objectName: "detailsFormat"
                    text: bookDetailsDialog.bookFormat === "MP3" ? qsTr("Audiobook") : qsTr("eBook, Digital Edition")
                    font.pixelSize: normalFontSize
                }
            }
            RatingItem {
                id: averageRating
                objectName: "detailsRating"
                width: implicitWidth
                height: 40
                starSize: RatingItem.BigSize
                readOnly: true
            }
            Row {
                spacing: 5
                Button {
                    id: actionButton
                    objectName: "actionButton"
                    visible: false
                    // Wide enough for the longest action ("Remove From Hold List").
                    width: Math.max(170, implicitWidth)
                    height: 30
                    fontSize: normalFontSize
                    buttonText: ""
                    onButtonClicked: bookDetailsDialog.act()
                }
                Button {
                    id: continueButton
                    objectName: "continueButton"
                    visible: false
                    height: 30
                    width: Math.max(150, implicitWidth)
                    fontSize: normalFontSize
                    buttonType: "green"
                    buttonText: bookDetailsDialog.bookFormat === "MP3" ? qsTr("Continue Listening") : qsTr("Continue Reading")
                    onButtonClicked: bookDetailsDialog.continueReading()
                }
            }
        }

        Text {
            id: statusDescription
            objectName: "statusDescription"
            visible: text !== ""
            anchors { left: parent.left; right: parent.right; top: cover.bottom; leftMargin: 10; rightMargin: 10; topMargin: 12 }
            height: 30
            font.pixelSize: smallFontSize
            color: "black"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }

        TabWidget {
            id: tabWidget
            objectName: "detailsTabs"
            anchors {
                left: parent.left; leftMargin: 10
                right: parent.right; rightMargin: 10
                top: statusDescription.visible ? statusDescription.bottom : cover.bottom
                topMargin: statusDescription.visible ? 4 : 16
                bottom: parent.bottom; bottomMargin: 20
            }
        }
    }

    Component {
        id: descriptionComponent

        Item {
            id: descriptionTab
            objectName: "descriptionTab"

            readonly property real factsHeight: 15 * 4 + 8

            RichText {
                id: summary
                objectName: "detailsSummary"
                anchors { left: parent.left; right: parent.right; top: parent.top }
                height: Math.max(0, descriptionTab.height - descriptionTab.factsHeight - 10)
                text: bookDetailsDialog.bookSummary
            }

            Row {
                id: factRows
                anchors { left: parent.left; right: parent.right; top: summary.bottom; topMargin: 10 }
                height: descriptionTab.factsHeight
                spacing: 5

                Column {
                    width: (factRows.width - 10) / 2
                    FactLine { objectName: "factIsbn"; label: qsTr("ISBN"); value: bookDetailsDialog.bookISBN }
                    FactLine { objectName: "factPublisher"; label: qsTr("Publisher"); value: bookDetailsDialog.bookPublisher }
                    FactLine { objectName: "factYear"; label: qsTr("Published in"); value: bookDetailsDialog.bookPublishingYear }
                    FactLine { objectName: "factFormat"; label: qsTr("Format"); value: bookDetailsDialog.bookFormat }
                }
                Rectangle {
                    width: 1
                    height: 65
                    color: "lightgrey"
                }
                Column {
                    width: (factRows.width - 10) / 2
                    FactLine {
                        objectName: "factNarrator"
                        label: qsTr("Narrator")
                        value: bookDetailsDialog.audioBookNarrator
                        shown: value !== ""
                    }
                    FactLine {
                        objectName: "factDuration"
                        label: qsTr("Listening Time")
                        value: bookDetailsDialog.audioBookDuration === "" ? "" : ui.milliSecondsToHHMMSS(bookDetailsDialog.audioBookDuration)
                        shown: bookDetailsDialog.audioBookDuration !== ""
                    }
                    FactLine {
                        objectName: "factSize"
                        label: qsTr("Size")
                        value: ui.formatFileSize(bookDetailsDialog.bookSize)
                        shown: value !== ""
                    }
                }
            }
        }
    }

    HourGlass {
        id: hourGlass
        objectName: "detailsBusy"
        visible: false
        width: 200
        height: 200
        anchors.centerIn: parent
    }

    Component.onCompleted: {
        dialog.windowTitle = qsTr("Fetching book information...")
        tabWidget.addTab(qsTr("Description"), descriptionComponent)
        var similar = tabWidget.addTabFromQML(qsTr("Similar books"), "SimilarBooks.qml")
        if (similar) {
            similar.bookId = givenBookId
            similar.similarBookClicked.connect(bookDetailsDialog.openSimilarBook)
        }
        detailsCall.call()
    }
}
