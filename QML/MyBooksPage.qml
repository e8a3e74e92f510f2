import QtQuick

// The first page of My Books: the borrowed books on a shelf, the hold list under it and the
// buttons for the wish list, the history, the messages and the account.
Rectangle {
    id: myBooksPage
    color: "#dadcd1"

    signal loanedBooksListViewRequest()
    signal wishedBooksListViewRequest()
    signal historyBooksListViewRequest()
    signal heldBooksListViewRequest()

    // The reader's adaptor; a view made without it shows no device state.
    property var reader: typeof eReaderManager !== "undefined" ? eReaderManager : null
    property var myBooks: digitalLibrary.myBooks
    property bool historySupported: digitalLibrary.supportsLoanHistory()

    function offlineMessage() {
        ui.showMessage(qsTr("Network Error!"), qsTr("You are currently offline. Please try this feature again when you are online."))
    }

    // Each reads the adaptor's device properties itself, so that every binding using them is
    // evaluated again when the adaptor announces a device change, or what a look at the
    // device's books found.
    function deviceConnected() {
        return reader !== null && reader.isExternalDeviceConnected === true
    }
    function deviceName() {
        return deviceConnected() && reader.externalDeviceName !== undefined ? reader.externalDeviceName : ""
    }
    function lookingAtDevice() {
        return deviceConnected() && reader.isLookingAtExternalDevice === true
    }
    function transferOffered(bookId, downloaded) {
        var looking = reader !== null ? reader.isLookingAtExternalDevice : undefined
        return deviceConnected() && downloaded === true
            && typeof reader.isBookOnExternalDevice === "function" && !reader.isBookOnExternalDevice(bookId)
    }
    function transfer(bookId) {
        if (reader === null || typeof reader.transferToDevice !== "function")
            return
        reader.transferToDevice(bookId)
        reader.externalDeviceConnected()
    }

    function openLoan(bookId, format, downloaded) {
        if (format === "MP3") {
            ui.openBookForListening(bookId)
            return
        }
        if (downloaded !== true && !ui.isNetworkAvailable()) {
            offlineMessage()
            return
        }
        ui.openBookForReading(bookId)
        ui.markBookForReopen(bookId)
    }

    function messageCountText() {
        var unread = myBooks.notificationFeed.unreadMessageCount
        return unread + (unread === 1 ? qsTr(" message, ") : qsTr(" messages, "))
            + myBooks.twitterFeed.size + qsTr(" tweets")
    }

    Component.onCompleted: digitalLibrary.refreshMyBooks()

    Connections {
        target: myBooksPage.myBooks.wishListDocuments
        function onSizeChanged() {
            wishListButton.countText = myBooksPage.myBooks.wishListDocuments.size + qsTr(" Books")
        }
    }

    Connections {
        target: digitalLibrary
        function onLibraryInfoChanged() { myBooksPage.historySupported = digitalLibrary.supportsLoanHistory() }
    }

    Item {
        id: shelf
        objectName: "loanShelf"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 300
        clip: true

        Image {
            anchors.fill: parent
            source: "../Images/pc_bookshelf.png"
            fillMode: Image.TileHorizontally
        }

        ListView {
            id: loanList
            objectName: "loanShelfList"
            anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom; leftMargin: 40; rightMargin: 40; topMargin: 10 }
            orientation: ListView.Horizontal
            spacing: 40
            snapMode: ListView.SnapToItem
            boundsBehavior: Flickable.StopAtBounds
            model: myBooksPage.myBooks.loanedDocuments
            onModelChanged: if (model) model.load()

            delegate: Column {
                id: loan
                objectName: "shelfLoan_" + model.bookID
                width: bigBookCoverWidth + 1
                spacing: 6

                property string bookId: model.bookID
                property string format: model.bookFormat
                property bool downloaded: model.isBookDownloaded === true
                property int progress: model.bookDownloadProgress > 0 ? model.bookDownloadProgress : 0

                Item {
                    width: cover.width
                    height: cover.height

                    BookLabel {
                        id: cover
                        objectName: "shelfCover"
                        bookCoverSize: "big"
                        bookId: loan.bookId
                        bookName: model.bookTitle
                        bookAuthorName: model.bookAuthor
                        bookFormatName: loan.format
                        opacity: loan.format === "MP3" || loan.downloaded ? 1 : 0.5
                        onClicked: myBooksPage.openLoan(loan.bookId, loan.format, loan.downloaded)
                        onEntered: function(xPos, yPos) {
                            if (loan.format !== "MP3")
                                return
                            var at = cover.mapToItem(myBooksPage, xPos, yPos)
                            audioTooltip.x = at.x
                            audioTooltip.y = at.y
                            audioTooltip.visible = true
                        }
                        onExited: audioTooltip.visible = false
                    }

                    Image {
                        objectName: "readingPosition"
                        anchors { left: parent.left; top: parent.top }
                        visible: model.isBookMostRecentlyRead === true
                        source: "../Images/pc_reading_position.png"
                    }

                    Rectangle {
                        id: progressBar
                        objectName: "downloadProgress"
                        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 5 }
                        height: 20
                        visible: loan.progress > 0
                        color: "white"
                        border.width: 2
                        border.color: "black"

                        Rectangle {
                            x: 2
                            y: 2
                            height: parent.height - 4
                            width: Math.min(loan.progress, 100) / 100 * (progressBar.width - 4)
                            color: "green"
                        }
                        Text {
                            anchors.centerIn: parent
                            text: loan.progress + " %"
                            font.pixelSize: smallFontSize
                            color: "black"
                        }
                    }

                    Button {
                        objectName: "shelfTransferButton"
                        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 5 }
                        width: cover.width - 5
                        height: 30
                        buttonText: qsTr("Transfer To Device")
                        fontSize: normalFontSize
                        // Set once made: a type given at creation is not applied.
                        Component.onCompleted: buttonType = "green"
                        visible: myBooksPage.transferOffered(loan.bookId, loan.downloaded)
                        onButtonClicked: myBooksPage.transfer(loan.bookId)
                    }
                }

                Text {
                    objectName: "shelfDaysLeft"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    color: "white"
                    font.pixelSize: normalFontSize
                    text: model.hasBookExpired ? qsTr("Expired")
                        : (model.bookDaysLeft > 0 ? model.bookDaysLeft + qsTr(" Day(s) left") : qsTr("Expires Today"))
                }
            }
        }

        Rectangle {
            id: header
            objectName: "shelfHeader"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 30
            color: myBooksPage.deviceConnected() ? Qt.rgba(0, 0, 0, 0.8) : Qt.rgba(0, 0, 0, 0.5)

            Text {
                anchors { left: parent.left; leftMargin: 30; verticalCenter: parent.verticalCenter }
                text: qsTr("Currently Reading")
                color: "white"
                font.pixelSize: largeFontSize
                font.bold: true
            }

            Text {
                objectName: "deviceName"
                anchors.centerIn: parent
                visible: myBooksPage.deviceConnected()
                text: myBooksPage.deviceName() + qsTr(" connected")
                      + (myBooksPage.lookingAtDevice() ? qsTr(", looking for your books on it...") : "")
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: largeFontSize
            }

            Rectangle {
                objectName: "listViewButton"
                anchors { right: parent.right; rightMargin: 30; verticalCenter: parent.verticalCenter }
                height: 20
                width: listViewCaption.implicitWidth * 2
                color: "black"
                border.width: 1
                border.color: "lightgray"
                radius: 5

                Text {
                    id: listViewCaption
                    anchors.centerIn: parent
                    text: qsTr("List View")
                    color: "white"
                    font.pixelSize: largeFontSize
                }

                MouseArea {
                    id: listViewArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onEntered: ui.setCursor(listViewArea, "PointingHandCursor")
                    onExited: ui.setCursor(listViewArea, "ArrowCursor")
                    onClicked: {
                        if (!network.networkAvailable)
                            myBooksPage.offlineMessage()
                        else
                            myBooksPage.loanedBooksListViewRequest()
                    }
                }
            }
        }
    }

    HoldListView {
        id: holdList
        objectName: "pageHoldList"
        anchors { left: parent.left; right: parent.right; top: shelf.bottom; bottom: buttonRow.top; margins: 10 }
        radius: 10
        showSortByComboBox: false
        title: model && model.size > 0 ? qsTr("Hold List") : qsTr("Hold List is Empty")
        model: myBooksPage.myBooks.queueListDocuments
    }

    ScrollBar {
        objectName: "holdScrollBar"
        anchors { right: parent.right; top: shelf.bottom; bottom: parent.bottom }
        flickableItem: holdList.scrollArea
        stepSize: smallBookCoverHeight + 20
    }

    ListAllButton {
        objectName: "showAllHolds"
        anchors { right: holdList.right; rightMargin: 45; top: holdList.top; topMargin: 10 }
        width: 75
        height: 25
        font.pixelSize: normalFontSize
        text: qsTr("Show All")
        visible: holdList.model && holdList.model.size > 0
        onClicked: myBooksPage.heldBooksListViewRequest()
    }

    Row {
        id: buttonRow
        objectName: "myBooksButtons"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 30; rightMargin: 40; bottomMargin: 10 }
        height: 40
        spacing: 30

        MyBooksButton {
            id: wishListButton
            objectName: "wishListButton"
            width: (buttonRow.width - 90) / 4
            buttonText: qsTr("Suggestion List")
            imageSource: "../Images/wish_list.png"
            countText: ""
            onButtonClicked: {
                if (!ui.isNetworkAvailable())
                    myBooksPage.offlineMessage()
                else
                    myBooksPage.wishedBooksListViewRequest()
            }
        }

        MyBooksButton {
            objectName: "historyButton"
            width: (buttonRow.width - 90) / 4
            buttonText: qsTr("Reading History")
            imageSource: "../Images/reading_history.png"
            countTextVisible: false
            enabled: myBooksPage.historySupported
            textColor: myBooksPage.historySupported ? "#4E4E4E" : "lightgray"
            imageOpacity: myBooksPage.historySupported ? 1 : 0.5
            onButtonClicked: {
                if (!network.networkAvailable)
                    myBooksPage.offlineMessage()
                else if (digitalLibrary.supportsLoanHistory())
                    myBooksPage.historyBooksListViewRequest()
            }
        }

        MyBooksButton {
            objectName: "messageCenterButton"
            width: (buttonRow.width - 90) / 4
            buttonText: qsTr("Message Center")
            imageSource: "../Images/message_center.png"
            countText: myBooksPage.messageCountText()
            onButtonClicked: ui.showMessageCenterDialog()
        }

        MyBooksButton {
            objectName: "accountProfileButton"
            width: (buttonRow.width - 90) / 4
            buttonText: qsTr("Account Profile")
            imageSource: "../Images/account_profile.png"
            countTextVisible: false
            onButtonClicked: ui.showAccountProfileDialog()
        }
    }

    TooltipBox {
        id: audioTooltip
        objectName: "audioTooltip"
        z: 10
        visible: false
        toolTipText: qsTr("This book can't be Transfer to device")
    }
}
