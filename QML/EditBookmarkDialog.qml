import QtQuick

// A bookmark's note: change it, delete it, or delete the whole bookmark.
Rectangle {
    id: editBookmarkDialog
    width: 600
    height: 500

    readonly property var bookmarks: eBook && eBook.book ? eBook.book.bookmarks : null
    // Whether the row has a note, asked again after every change of the list.
    property bool hasNote: false

    // The bookmark's row now: the bookmarks may be reloaded while the dialog is open.
    function row() {
        return bookmarks ? bookmarks.rowOf(bmLocation, bmIndex) : -1
    }

    function refreshHasNote() {
        hasNote = bookmarks ? bookmarks.hasNote(row()) : false
    }

    // Closes the dialog on an edit made; a refused one keeps it open and says why.
    function finish(done) {
        if (done)
            dialog.accept()
        else
            note.refusal = bookmarks ? bookmarks.refusal() : qsTr("The book has closed, so the bookmark was not changed.")
    }

    BookmarkHeading {
        id: heading
        objectName: "bookmarkHeading"
        chapter: bmChapter
        snippet: bmSnippet
    }

    BookmarkNoteArea {
        id: note
        objectName: "bookmarkNote"
        anchors { left: parent.left; right: parent.right; top: heading.bottom; bottom: buttons.top }
        text: bmNote
        maxLength: editBookmarkDialog.bookmarks ? editBookmarkDialog.bookmarks.maxNoteLength : 0
    }

    Row {
        id: buttons
        readonly property real availableWidth: editBookmarkDialog.width - 40
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 20 }
        spacing: 6

        Button {
            objectName: "saveButton"
            buttonText: qsTr("Save")
            buttonType: "white"
            height: 30
            width: (buttons.availableWidth - 12) / 3.5
            onButtonClicked: editBookmarkDialog.finish(bookmarks && bookmarks.changeBookmarkNote(editBookmarkDialog.row(), note.text))
        }

        Button {
            objectName: "deleteNoteButton"
            buttonText: qsTr("Delete Note")
            buttonType: "white"
            height: 30
            width: (buttons.availableWidth - 12) / 3
            visible: editBookmarkDialog.hasNote
            onButtonClicked: {
                if (ui.showBookmarkMessage(qsTr("Delete Note"), qsTr("Are you sure you want to remove the Note ?")))
                    editBookmarkDialog.finish(bookmarks && bookmarks.clearBookmarkNote(editBookmarkDialog.row()))
            }
        }

        Button {
            objectName: "deleteBookmarkButton"
            buttonText: qsTr("Delete Bookmark")
            buttonType: "white"
            height: 30
            width: (buttons.availableWidth - 12) / 3
            onButtonClicked: {
                if (ui.showBookmarkMessage(qsTr("Delete Bookmark"), qsTr("Are you sure you want to remove the Bookmark ?")))
                    editBookmarkDialog.finish(bookmarks && bookmarks.deleteWholeBookmark(editBookmarkDialog.row()))
            }
        }
    }

    Connections {
        target: editBookmarkDialog.bookmarks
        function onDataChanged() { editBookmarkDialog.refreshHasNote() }
        function onModelReset() { editBookmarkDialog.refreshHasNote() }
        function onRowsRemoved() { editBookmarkDialog.refreshHasNote() }
    }

    Component.onCompleted: {
        refreshHasNote()
        note.focusEditor()
    }
}
