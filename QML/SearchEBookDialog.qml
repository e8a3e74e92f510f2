import QtQuick

// Find a text in the open book and jump to one of its hits.
Item {
    id: searchEBookDialog
    width: 480
    height: 640

    // Null once the book has gone (the reader closes it with its dialogs).
    readonly property var searchEngine: eBook && eBook.book ? eBook.book.searchEngine : null
    // Shown once the dialog is complete; after a search of its own, an empty result says so.
    property bool resultShown: false
    property bool searched: false

    function runSearch() {
        if (!searchEngine)
            return
        searchEngine.search(searchInput.text)
        searched = true
        resultShown = true
    }

    Rectangle {
        id: searchStrip
        objectName: "searchStrip"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: searchEBookDialog.resultShown ? 65 : 50
        color: "white"

        Keys.onReturnPressed: searchEBookDialog.runSearch()
        Keys.onEnterPressed: searchEBookDialog.runSearch()

        Row {
            id: searchRow
            anchors { top: parent.top; topMargin: 10; horizontalCenter: parent.horizontalCenter }
            spacing: 10

            Rectangle {
                id: searchField
                width: searchStrip.width * 0.7
                height: 30
                radius: 15
                color: "lightgray"

                TextInput {
                    id: searchInput
                    objectName: "searchInput"
                    anchors { left: parent.left; right: clearButton.left; top: parent.top; bottom: parent.bottom }
                    anchors.leftMargin: searchField.radius
                    anchors.rightMargin: 5
                    anchors.topMargin: 3
                    text: searchEBookDialog.searchEngine ? searchEBookDialog.searchEngine.searchText : ""
                    font.pixelSize: veryLargeFontSize
                    color: "black"
                    clip: true
                    focus: true
                    selectByMouse: true
                }

                Rectangle {
                    id: clearButton
                    objectName: "clearButton"
                    width: 22
                    height: 22
                    radius: 11
                    anchors { right: parent.right; rightMargin: 5; verticalCenter: parent.verticalCenter }
                    color: Qt.rgba(0.9, 0.9, 0.9, 1)
                    border.width: 1
                    border.color: Qt.rgba(0.6, 0.6, 0.6, 1)

                    Image {
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        source: "../Images/clear_text_icon.png"
                        sourceSize.width: 18
                        sourceSize.height: 18
                    }

                    MouseArea {
                        id: clearArea
                        objectName: "clearArea"
                        anchors.fill: parent
                        hoverEnabled: true
                        onEntered: ui.setCursor(clearArea, "PointingHandCursor")
                        onExited: ui.setCursor(clearArea, "ArrowCursor")
                        onClicked: searchInput.text = ""
                    }
                }
            }

            Button {
                objectName: "searchButton"
                buttonText: qsTr("search")
                width: 80
                height: 30
                radius: 15
                onButtonClicked: searchEBookDialog.runSearch()
            }
        }

        Text {
            id: resultLine
            objectName: "resultLine"
            anchors { top: searchRow.bottom; topMargin: 5; horizontalCenter: parent.horizontalCenter }
            visible: searchEBookDialog.resultShown
            font.pixelSize: normalFontSize
            color: "black"
            text: {
                var count = searchEBookDialog.searchEngine ? searchEBookDialog.searchEngine.searchResultCount : 0
                if (count > 0 || !searchEBookDialog.searched)
                    return qsTr("Found ") + count + qsTr(" results")
                return qsTr("No Results found")
            }
        }
    }

    Rectangle {
        id: stripLine
        anchors { left: parent.left; right: parent.right; top: searchStrip.bottom }
        height: 1
        color: "#969696"
    }

    ListView {
        id: resultList
        objectName: "resultList"
        anchors { left: parent.left; right: scrollBar.left; top: stripLine.bottom; bottom: parent.bottom; margins: 10 }
        clip: true
        spacing: 3
        boundsBehavior: Flickable.StopAtBounds
        model: searchEBookDialog.searchEngine
        currentIndex: -1

        delegate: Rectangle {
            id: hitRow
            objectName: "hitRow_" + index
            width: resultList.width - 1
            height: 50
            radius: 3
            border.width: ListView.isCurrentItem ? 1 : 0
            border.color: "gray"
            color: ListView.isCurrentItem ? "lightgray" : "transparent"

            Text {
                anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 5; rightMargin: 5 }
                height: parent.height / 2
                verticalAlignment: Text.AlignVCenter
                text: srChapter
                textFormat: Text.PlainText
                font.pixelSize: largeFontSize
                color: "blue"
                elide: Text.ElideRight
            }

            Text {
                objectName: "hitSnippet"
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 5; rightMargin: 5 }
                height: parent.height / 2
                verticalAlignment: Text.AlignVCenter
                // Escaped text with the hit in bold markup.
                text: srSnippet
                textFormat: Text.StyledText
                font.pixelSize: normalFontSize
                elide: Text.ElideRight
            }

            MouseArea {
                id: hitArea
                anchors.fill: parent
                hoverEnabled: true
                onEntered: ui.setCursor(hitArea, "PointingHandCursor")
                onExited: ui.setCursor(hitArea, "ArrowCursor")
                onClicked: resultList.currentIndex = index
                onDoubleClicked: {
                    resultList.currentIndex = index
                    eBook.book.location = srLocation
                    dialog.accept()
                }
            }
        }
    }

    ScrollBar {
        id: scrollBar
        objectName: "resultScrollBar"
        anchors { right: parent.right; top: stripLine.bottom; bottom: parent.bottom }
        width: 30
        stepSize: 50
        flickableItem: resultList
    }

    Component.onCompleted: {
        resultShown = true
        searchInput.forceActiveFocus()
    }

    Component.onDestruction: {
        if (searchEngine)
            searchEngine.stopSearch()
    }
}
