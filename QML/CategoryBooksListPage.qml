import QtQuick

// The books of one category and all below it, a page at a time.
Rectangle {
    id: page

    property var model: null
    property string title
    property int totalBooks: 0

    signal backRequested()

    color: "transparent"

    function updateListTitle() {
        bookList.titleText = page.model && page.model.size > 0
            ? "1 - " + page.model.size + " of " + page.totalBooks + qsTr(" book(s)") : ""
    }

    onModelChanged: updateListTitle()
    onTotalBooksChanged: updateListTitle()

    Connections {
        target: page.model
        function onSizeChanged() { page.updateListTitle() }
    }

    Button {
        id: backButton
        objectName: "booksBackButton"
        x: 30
        y: 30
        width: 80
        height: 34
        buttonText: qsTr("Back")
        onButtonClicked: page.backRequested()
    }

    Text {
        objectName: "booksTitle"
        anchors { left: backButton.right; leftMargin: 20; verticalCenter: backButton.verticalCenter }
        anchors.right: parent.right
        anchors.rightMargin: 20
        text: page.title
        textFormat: Text.PlainText
        font.pixelSize: massiveFontSize
        color: "#666666"
        elide: Text.ElideRight
    }

    VerticalBookListView {
        id: bookList
        objectName: "categoryBookList"
        anchors { left: backButton.left; right: scrollBar.left; rightMargin: 28 }
        anchors { top: backButton.bottom; topMargin: 20; bottom: parent.bottom; bottomMargin: 60 }
        model: page.model
        totalAvailableBooks: page.totalBooks
    }

    Rectangle {
        id: loadMoreBox
        objectName: "loadMoreBox"
        visible: bookList.hasLoadMore
        width: 150
        height: 40
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 10 }
        color: "white"
        border.width: 1
        border.color: "grey"
        radius: 6

        Text {
            anchors.centerIn: parent
            text: qsTr("Load More")
            font.pixelSize: veryLargeFontSize
            font.bold: true
            color: "#467fbe"
        }

        MouseArea {
            id: loadMoreArea
            anchors.fill: parent
            hoverEnabled: true
            onEntered: ui.setCursor(loadMoreArea, "PointingHandCursor")
            onExited: ui.setCursor(loadMoreArea, "ArrowCursor")
            onClicked: {
                if (!page.model || !page.model.loadDone)
                    return
                if (!ui.isNetworkAvailable()) {
                    ui.showMessage(qsTr("Network Error!"), qsTr("You are currently offline. Please try this feature again when you are online."))
                    return
                }
                page.model.loadMore()
            }
        }
    }

    ScrollBar {
        id: scrollBar
        objectName: "booksScrollBar"
        anchors { right: parent.right; top: parent.top; topMargin: 4; bottom: parent.bottom }
        flickableItem: bookList.scrollArea
        stepSize: smallBookCoverHeight + 10
    }
}
