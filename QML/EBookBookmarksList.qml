import QtQuick

// The open book's bookmarks; a double click goes there and closes the dialog, the red mark
// offers to delete the note or the bookmark.
Item {
    id: bookmarksList

    property var book

    signal entryChosen()

    function shortText(text) {
        return String(text).substring(0, 80).replace(/\s+/g, " ")
    }

    // The menu and the question wait for the patron, while the bookmarks may be reloaded: the
    // deletion goes to the bookmark chosen wherever its row went, and one refused is reported.
    function offerDeletion(row, location, withNote) {
        var noteEntry = qsTr("Delete bookmark note")
        var wholeTitle = qsTr("Delete whole bookmark")
        var wholeEntry = withNote ? wholeTitle : qsTr("Delete bookmark")
        var chosen = ui.contextMenu(withNote ? [noteEntry, wholeEntry] : [wholeEntry])
        if (chosen === noteEntry) {
            if (ui.showBookmarkMessage(noteEntry, qsTr("Are you sure you want to remove the Note ?")))
                deleteAt(noteEntry, location, row, false)
        } else if (chosen === wholeEntry) {
            if (ui.showBookmarkMessage(wholeTitle, qsTr("Are you sure you want to remove the Bookmark ?")))
                deleteAt(wholeTitle, location, row, true)
        }
    }

    function deleteAt(title, location, row, whole) {
        var bookmarks = bookmarksList.book ? bookmarksList.book.bookmarks : null
        if (!bookmarks)
            return
        var at = bookmarks.rowOf(location, row)
        if (!(whole ? bookmarks.deleteWholeBookmark(at) : bookmarks.clearBookmarkNote(at)))
            ui.showMessage(title, bookmarks.refusal())
    }

    Text {
        objectName: "noBookmarksText"
        anchors.centerIn: parent
        visible: bmList.count === 0
        text: qsTr("no bookmarks available")
        font.pixelSize: veryLargeFontSize
        color: "grey"
    }

    ListView {
        id: bmList
        objectName: "bookmarkList"
        anchors.fill: parent
        clip: true
        spacing: 4
        boundsBehavior: Flickable.StopAtBounds
        model: bookmarksList.book ? bookmarksList.book.bookmarks : null
        currentIndex: -1

        delegate: Rectangle {
            id: bmRow
            objectName: "bookmarkRow_" + index
            width: bmList.width
            height: 30
            color: ListView.isCurrentItem ? "lightgray" : "white"

            MouseArea {
                id: rowArea
                anchors.fill: parent
                hoverEnabled: true
                onEntered: ui.setCursor(rowArea, "PointingHandCursor")
                onExited: ui.setCursor(rowArea, "ArrowCursor")
                onClicked: bmList.currentIndex = index
                onDoubleClicked: {
                    bmList.currentIndex = index
                    bookmarksList.book.location = bmLocation
                    bookmarksList.entryChosen()
                }
            }

            Text {
                objectName: "bookmarkText"
                anchors { left: parent.left; leftMargin: 5; right: positionText.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
                text: bookmarksList.shortText(bmText)
                textFormat: Text.PlainText
                font.pixelSize: normalFontSize
                color: "black"
                elide: Text.ElideRight
            }

            Text {
                id: positionText
                objectName: "bookmarkPosition"
                anchors { right: deleteMark.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
                // The page as the patron counts it: the first page is 1.
                text: bookmarksList.book ? bookmarksList.book.pageNumber(bmPosition) : ""
                font.pixelSize: normalFontSize
            }

            Rectangle {
                id: deleteMark
                objectName: "deleteMark"
                anchors { right: parent.right; rightMargin: 3; verticalCenter: parent.verticalCenter }
                width: 15
                height: 8
                color: "red"

                MouseArea {
                    id: markArea
                    objectName: "deleteMarkArea"
                    anchors.fill: parent
                    hoverEnabled: true
                    onEntered: ui.setCursor(markArea, "PointingHandCursor")
                    onExited: ui.setCursor(markArea, "ArrowCursor")
                    onClicked: {
                        bmList.currentIndex = index
                        bookmarksList.offerDeletion(index, bmLocation, bookmarksList.book.bookmarks.hasNote(index))
                    }
                }
            }
        }
    }
}
