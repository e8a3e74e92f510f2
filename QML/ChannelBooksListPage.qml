import QtQuick

// One featured channel as a whole list, page by page with "Load More".
Rectangle {
    id: listPage
    objectName: "channelBooksListPage"
    color: "transparent"

    property var model: null
    property string title
    property int totalBooks: 0

    signal backRequested()

    function loadedSize() {
        return typeof model.loadedSize === "function" ? model.loadedSize() : model.count()
    }
    function totalSize() {
        return typeof model.size === "function" ? model.size() : totalBooks
    }
    function updateTitle() {
        if (model && loadedSize() > 0)
            bookList.titleText = "1 - " + loadedSize() + " of " + totalSize() + qsTr(" book(s)")
    }

    Connections {
        target: listPage.model
        ignoreUnknownSignals: true
        function onSizeChanged() { listPage.updateTitle() }
    }

    Button {
        id: backButton
        objectName: "backButton"
        x: 30
        y: 30
        width: 80
        height: 34
        buttonText: qsTr("Back")
        onButtonClicked: listPage.backRequested()
    }

    Text {
        objectName: "listPageTitle"
        anchors { left: backButton.right; leftMargin: 20; right: scrollBar.left; rightMargin: 28; verticalCenter: backButton.verticalCenter }
        text: listPage.title
        textFormat: Text.PlainText
        font.pixelSize: massiveFontSize
        color: "#666666"
        maximumLineCount: 1
        elide: Text.ElideRight
    }

    VerticalBookListView {
        id: bookList
        objectName: "channelBookList"
        anchors {
            left: backButton.left
            right: scrollBar.left; rightMargin: 28
            top: backButton.bottom; topMargin: 20
            bottom: parent.bottom; bottomMargin: 60
        }
        model: listPage.model
        totalAvailableBooks: listPage.totalBooks
    }

    Rectangle {
        id: loadMoreBox
        objectName: "loadMoreBox"
        visible: bookList.hasLoadMore
        width: 150
        height: 40
        anchors { horizontalCenter: bookList.horizontalCenter; bottom: parent.bottom; bottomMargin: 10 }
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
            objectName: "loadMoreArea"
            anchors.fill: parent
            hoverEnabled: true
            onEntered: ui.setCursor(loadMoreArea, "PointingHandCursor")
            onExited: ui.setCursor(loadMoreArea, "ArrowCursor")
            onClicked: {
                if (!listPage.model || !listPage.model.loadDone)
                    return
                if (!ui.isNetworkAvailable()) {
                    ui.showMessage(qsTr("Network Error!"), qsTr("You are currently offline. Please try this feature again when you are online."))
                    return
                }
                listPage.model.loadMore()
            }
        }
    }

    ScrollBar {
        id: scrollBar
        objectName: "channelListScrollBar"
        anchors { right: parent.right; top: parent.top; topMargin: 4; bottom: parent.bottom }
        flickableItem: bookList.scrollArea
        stepSize: smallBookCoverHeight + 10
    }
}
