import QtQuick

// The list page of the patron's reading history, with the button that deletes it.
Rectangle {
    id: page
    color: "#dadcd1"

    property var history: digitalLibrary.myBooks.historyListDocuments
    property bool deleteRequested: false

    signal backRequested()

    function historyTitle() {
        var size = history.size
        var total = history.totalSize()
        if (total <= 0)
            return size + qsTr(" book(s)")
        if (size > 0)
            return "1 - " + size + " of " + total + qsTr(" book(s)")
        return ""
    }

    function offlineMessage() {
        ui.showMessage(qsTr("Network Error!"), qsTr("You are currently offline. Please try this feature again when you are online."))
    }

    Button {
        id: backButton
        objectName: "backButton"
        x: 30
        y: 25
        width: 80
        height: 34
        buttonText: "Back"
        onButtonClicked: page.backRequested()
    }

    Text {
        objectName: "pageTitle"
        anchors { left: backButton.right; leftMargin: 20; verticalCenter: backButton.verticalCenter }
        text: qsTr("Reading History")
        font.pixelSize: massiveFontSize
        color: "#666666"
    }

    HistoryListView {
        id: list
        objectName: "historyListView"
        anchors { left: parent.left; right: parent.right; top: backButton.bottom; bottom: parent.bottom; leftMargin: 30; rightMargin: 48; topMargin: 20; bottomMargin: 125 }
        model: page.history
        title: page.historyTitle()
    }

    LoadMoreBox {
        id: loadMoreBox
        objectName: "loadMoreBox"
        anchors { horizontalCenter: parent.horizontalCenter; bottom: deleteButton.top; bottomMargin: 10 }
        visible: list.hasLoadMore && !page.deleteRequested
        onClicked: {
            if (!page.history.loadDone)
                return
            if (!ui.isNetworkAvailable()) {
                page.offlineMessage()
                return
            }
            page.history.loadMore()
        }
    }

    Button {
        id: deleteButton
        objectName: "deleteHistoryButton"
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 20 }
        height: 34
        buttonText: qsTr("Delete Reading History")
        Component.onCompleted: buttonType = "red"
        onButtonClicked: {
            if (!ui.isNetworkAvailable()) {
                page.offlineMessage()
                return
            }
            page.deleteRequested = true
            digitalLibrary.deleteReadingHistory()
        }
    }

    ScrollBar {
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        flickableItem: list.scrollArea
        stepSize: smallBookCoverHeight + 10
    }
}
