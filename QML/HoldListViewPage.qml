import QtQuick

// The list page of the patron's holds and reservations.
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
        text: qsTr("Hold List")
        font.pixelSize: massiveFontSize
        color: "#666666"
    }

    HoldListView {
        id: list
        objectName: "holdListView"
        anchors { left: parent.left; right: parent.right; top: backButton.bottom; bottom: parent.bottom; leftMargin: 25; rightMargin: 28; topMargin: 15; bottomMargin: 15 }
        model: digitalLibrary.myBooks.queueListDocuments
    }

    ScrollBar {
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        flickableItem: list.scrollArea
        stepSize: smallBookCoverHeight + 20
    }
}
