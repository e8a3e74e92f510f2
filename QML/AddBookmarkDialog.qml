import QtQuick

// A new bookmark at the current screen, with a note.
Rectangle {
    id: addBookmarkDialog
    width: 600
    height: 500

    // Where the bookmark goes, taken once: the heading shows the place that Save stores.
    readonly property string place: eBook.book.currentBookmarkLocation()

    BookmarkHeading {
        id: heading
        objectName: "bookmarkHeading"
        chapter: eBook.book.chapterAt(addBookmarkDialog.place)
        snippet: eBook.book.snippetAt(addBookmarkDialog.place)
    }

    BookmarkNoteArea {
        id: note
        objectName: "bookmarkNote"
        anchors { left: parent.left; right: parent.right; top: heading.bottom; bottom: buttons.top }
        maxLength: eBook.book.bookmarks.maxNoteLength
    }

    Row {
        id: buttons
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 20 }

        Button {
            objectName: "saveButton"
            buttonText: qsTr("Save")
            buttonType: "white"
            width: 120
            height: 30
            // A refused bookmark keeps the dialog and the note, and says why.
            onButtonClicked: {
                var bookmarks = eBook.book.bookmarks
                if (bookmarks.addBookmark(addBookmarkDialog.place, note.text))
                    dialog.accept()
                else
                    note.refusal = bookmarks.refusal()
            }
        }
    }

    Component.onCompleted: note.focusEditor()
}
