import QtQuick

// The list page of the patron's loans.
Rectangle {
    id: page
    color: "#dadcd1"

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
        text: qsTr("Currently Reading")
        font.pixelSize: massiveFontSize
        color: "#666666"
    }

    LoanedBooksListView {
        id: list
        objectName: "loanedBooksListView"
        anchors { left: parent.left; right: parent.right; top: backButton.bottom; bottom: parent.bottom; leftMargin: 25; rightMargin: 18; topMargin: 15; bottomMargin: 15 }
        model: digitalLibrary.myBooks.loanedDocuments
    }

    ScrollBar {
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        flickableItem: list.scrollArea
        stepSize: smallBookCoverHeight + 20
    }
}
