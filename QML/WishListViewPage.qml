import QtQuick

// The list page of the patron's suggestions to the library.
Rectangle {
    id: page
    color: "#dadcd1"

    property var wishList: digitalLibrary.myBooks.wishListDocuments

    signal backRequested()

    Button {
        id: backButton
        objectName: "backButton"
        x: 30
        y: 25
        width: 80
        height: 34
        buttonText: qsTr("Back")
        onButtonClicked: page.backRequested()
    }

    Text {
        objectName: "pageTitle"
        anchors { left: backButton.right; leftMargin: 20; verticalCenter: backButton.verticalCenter }
        text: qsTr("Suggestion List")
        font.pixelSize: massiveFontSize
        color: "#666666"
    }

    VerticalBookListView {
        id: list
        objectName: "wishListView"
        anchors { left: parent.left; right: parent.right; top: backButton.bottom; bottom: loadMoreBox.top; leftMargin: 30; rightMargin: 48; topMargin: 20; bottomMargin: 20 }
        model: page.wishList
        totalAvailableBooks: page.wishList.totalSize
    }

    LoadMoreBox {
        id: loadMoreBox
        objectName: "loadMoreBox"
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 40 }
        visible: list.hasLoadMore
        onClicked: {
            if (!page.wishList.loadDone)
                return
            if (!ui.isNetworkAvailable()) {
                ui.showMessage(qsTr("Network Error!"), qsTr("You are currently offline. Please try this feature again when you are online."))
                return
            }
            page.wishList.loadMore()
        }
    }

    ScrollBar {
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        flickableItem: list.scrollArea
        stepSize: smallBookCoverHeight + 10
    }
}
