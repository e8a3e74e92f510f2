// The reading view of one book: the page in its flickable container, page turns by buttons,
// keys, wheel and drag, the chapter title, the seek bar and the page number, the book's details,
// search and bookmark dialogs, and the close of the book (by the user, the main window or the
// end of the loan).
import QtQuick 2.15
import com.vellox.ebook 1.0

Rectangle {
    id: eBookReader
    objectName: "eBookReader"
    width: 800
    height: 600
    color: "transparent"
    focus: true

    property string bookId: host ? host.eBookID : ""
    // The id of the book this view opened. The window empties its own id before it asks the view
    // to close, and moves on to the next book: this one's bookmarks and position are saved under
    // this id, never under none or another.
    property string openBookId: ""
    property string fileName: host ? host.eBookFileName : ""
    property bool hasFocus: false
    property var host: (typeof ui !== "undefined") ? ui : null
    property var loans: (typeof digitalLibrary !== "undefined" && digitalLibrary)
                        ? digitalLibrary.myBooks.loanedDocuments : null
    property alias item: eBookItem
    property alias flickable: flickable
    readonly property var book: eBookItem.book
    readonly property bool isPdf: eBookItem.isPDF
    property string errorText: ""

    signal closeRequest()

    function setCursor(target, hovered) {
        if (host)
            host.setCursor(target, hovered ? "PointingHandCursor" : "ArrowCursor")
    }
    function syncBookmarks() { if (host && openBookId !== "") host.syncBookmarks(openBookId, eBookItem) }

    // The page-number box gives the keyboard back to the view before any other control acts.
    function leavePageField() {
        if (pageField.activeFocus)
            eBookReader.forceActiveFocus()
    }

    // The revision only makes the binding ask again.
    function bookmarkPicture(index, revision) {
        if (index < 0 || !book)
            return "../Images/pc_reading_bookmark_ghost.png"
        return book.bookmarks.hasNote(index) ? "../Images/pc_reading_bookmark_note.png"
                                             : "../Images/pc_reading_bookmark_active.png"
    }

    function editBookmark() {
        leavePageField()
        if (!host || !book)
            return
        var index = book.activeBookmarkIndex
        var accepted = index < 0 ? host.showAddBookmarkDialog(eBookItem)
                                 : host.showEditBookmarkDialog(eBookItem, index)
        if (accepted)
            ++bookmarkIcon.revision
    }

    // The tab destroys a view soon after it asks to be closed, and a message box runs its own
    // event loop; so the notice is shown first and the view asks to go last.
    function bookExpired(expiredBookId) {
        if (expiredBookId === "" || expiredBookId !== openBookId || !host)
            return
        if (!host.closeAllChildWindows())
            return
        host.showCountDownDialog()
        if (!closeBook())
            return
        host.showMessage("Book Expired",
                         "The book was closed, either because it was returned elsewhere or because its loan duration has expired.")
        closeRequest()
    }

    // The position only ties the caller's binding to page moves and relayouts.
    function pageTotal(position) {
        return book && book.loadState === 2 ? Math.round(book.lastPositon()) : 0
    }

    // Syncs the bookmarks and closes the book; false when it was closed already.
    function closeBook() {
        if (eBookItem.fileName === "")
            return false
        syncBookmarks()
        eBookItem.fileName = ""
        bookId = ""
        openBookId = ""
        return true
    }

    function closeEBookRequest() {
        if (closeBook())
            closeRequest()
        else
            detach()
    }

    // The tab keeps a view whose book failed to open under the next book's view: it must not
    // follow the window to that book (opening it a second time) nor answer to its id.
    function detach() {
        eBookItem.fileName = ""
        bookId = ""
        openBookId = ""
    }

    function turn(next) {
        if (next)
            book.nextPage()
        else
            book.previousPage()
    }

    function breached(next, val) {
        leavePageField()
        if (val <= (isPdf ? 0.05 : 0.25))
            return
        turn(next)
        if (isPdf)
            flickable.popContentGeometry()
        else
            flickable.resetContentGeometry()
        flickable.releaseMouse()
    }

    onHasFocusChanged: {
        if (hasFocus) {
            forceActiveFocus()
        } else {
            syncBookmarks()
            focus = false
        }
    }
    onBookIdChanged: {
        if (bookId === "" || openBookId !== "" || eBookItem.fileName === "")
            return
        openBookId = bookId
        if (host)
            host.invokeLoadBookmarks(openBookId, eBookItem)
    }

    Connections {
        target: eBookReader.book ? eBookReader.book.bookmarks : null
        function onModelEdited() { eBookReader.syncBookmarks() }
    }
    Connections {
        target: eBookReader.host
        function onCloseEBookRequest() { eBookReader.closeEBookRequest() }
    }
    Connections {
        target: eBookReader.loans
        function onBookExpired(expiredBookId) { eBookReader.bookExpired(expiredBookId) }
    }

    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_W && (event.modifiers & Qt.ControlModifier)) {
            closeEBookRequest()
            if (host) host.markBookForReopen("")
        } else if (event.key === Qt.Key_Right || event.key === Qt.Key_Space
                   || event.key === Qt.Key_PageDown) {
            book.nextPage()
        } else if (event.key === Qt.Key_Left || event.key === Qt.Key_PageUp) {
            book.previousPage()
        } else if (event.key === Qt.Key_Home) {
            book.firstPage()
        } else if (event.key === Qt.Key_End) {
            book.lastPage()
        } else if (event.key === Qt.Key_Plus) {
            book.increaseFontSize()
        } else if (event.key === Qt.Key_Minus) {
            book.decreaseFontSize()
        } else if (event.key === Qt.Key_Escape) {
            book.searchEngine.clearSearch()
        } else {
            return
        }
        event.accepted = true
    }

    Rectangle { anchors.fill: parent; color: "white" }

    Item {
        id: pageArea
        objectName: "pageArea"
        anchors { fill: parent; leftMargin: 30; rightMargin: 30; topMargin: 60; bottomMargin: 35 }

        EBookFlickableItem {
            id: flickable
            objectName: "flickable"
            anchors { fill: parent; rightMargin: 10; bottomMargin: 10 }
            allowedPanDirection: eBookReader.isPdf ? EBookFlickableItem.HorizontalAndVertical_PanDirection
                                                   : EBookFlickableItem.Horizontal_PanDirection
            content: EBookItem {
                id: eBookItem
                objectName: "eBookItem"
                fileName: eBookReader.fileName
                width: flickable.contentWidth
                height: flickable.contentHeight
                onLoadError: {
                    eBookReader.errorText = qsTr("The book could not be opened.")
                    eBookReader.bookId = ""
                    // Not from within the file name's own binding.
                    Qt.callLater(eBookReader.detach)
                }
                onError: function(errorMessage) { eBookReader.errorText = errorMessage }
            }
            onWheelUp: function(pos, control) {
                eBookReader.leavePageField()
                if (eBookReader.isPdf && control) zoomInAt(pos); else eBookReader.book.previousPage()
            }
            onWheelDown: function(pos, control) {
                eBookReader.leavePageField()
                if (eBookReader.isPdf && control) zoomOutAt(pos); else eBookReader.book.nextPage()
            }
            onLeftBorderBreached: function(val) { eBookReader.breached(false, val) }
            onRightBorderBreached: function(val) { eBookReader.breached(true, val) }
            onMouseDown: {
                eBookReader.leavePageField()
                if (eBookReader.isPdf)
                    pushContentGeometry()
            }
            onMouseUp: {
                eBookReader.leavePageField()
                if (!eBookReader.isPdf)
                    resetContentGeometry()
            }
        }

        Rectangle {
            objectName: "horizontalScrollBar"
            visible: flickable.visibleWidth < 1
            color: "black"
            radius: 4
            y: flickable.height + 4
            height: 8
            x: flickable.visibleX * flickable.width
            width: flickable.visibleWidth * flickable.width
        }
        Rectangle {
            objectName: "verticalScrollBar"
            visible: flickable.visibleHeight < 1
            color: "black"
            radius: 4
            x: flickable.width + 4
            width: 8
            y: flickable.visibleY * flickable.height
            height: flickable.visibleHeight * flickable.height
        }

        Text {
            objectName: "errorText"
            anchors.centerIn: parent
            width: parent.width * 0.8
            visible: eBookReader.errorText !== "" && eBookItem.fileName === ""
            text: eBookReader.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: "gray"
            font.pixelSize: 18
        }
    }

    TextButton {
        id: closeButton
        objectName: "closeButton"
        x: 20
        anchors.verticalCenter: buttonRow.verticalCenter
        width: 60
        label: "close"
        fontSize: normalFontSize
        onHoveredChanged: eBookReader.setCursor(closeButton, hovered)
        onClicked: {
            eBookReader.closeEBookRequest()
            if (eBookReader.host) eBookReader.host.markBookForReopen("")
        }
    }

    Text {
        objectName: "chapterTitle"
        textFormat: Text.PlainText
        anchors { left: closeButton.right; leftMargin: 10; right: buttonRow.left; rightMargin: 10
                  verticalCenter: buttonRow.verticalCenter }
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        font.bold: true
        font.pixelSize: veryLargeFontSize
        text: eBookReader.book && eBookReader.book.loadState === 2
              ? eBookReader.book.chapterAt(eBookReader.book.location) : ""
    }

    PictureButton {
        id: previousArrow
        objectName: "previousArrow"
        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
        source: "../Images/pc_navigation_arrow_left.png"
        onClicked: { eBookReader.leavePageField(); eBookReader.book.previousPage() }
    }
    PictureButton {
        id: nextArrow
        objectName: "nextArrow"
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        source: "../Images/pc_navigation_arrow_right.png"
        onClicked: { eBookReader.leavePageField(); eBookReader.book.nextPage() }
    }

    Row {
        id: buttonRow
        objectName: "buttonRow"
        anchors { top: parent.top; topMargin: 20; right: parent.right; rightMargin: 20 }
        spacing: 10
        PictureButton {
            objectName: "infoButton"
            source: "../Images/pc_reading_book_info.png"
            onClicked: {
                eBookReader.leavePageField()
                if (eBookReader.host) eBookReader.host.showEBookDetailsDialog(eBookReader.openBookId, eBookItem)
            }
        }
        PictureButton {
            objectName: "searchButton"
            source: "../Images/pc_reading_text_search.png"
            onClicked: {
                eBookReader.leavePageField()
                if (eBookReader.host) eBookReader.host.showSearchEBookDialog(eBookItem)
            }
        }
        PictureButton {
            objectName: "smallerButton"
            source: "../Images/pc_reading_font_size_smaller.png"
            onClicked: {
                eBookReader.leavePageField()
                if (eBookReader.isPdf) flickable.zoomOut(); else eBookReader.book.decreaseFontSize()
            }
        }
        PictureButton {
            objectName: "biggerButton"
            source: "../Images/pc_reading_font_size_bigger.png"
            onClicked: {
                eBookReader.leavePageField()
                if (eBookReader.isPdf) flickable.zoomIn(); else eBookReader.book.increaseFontSize()
            }
        }
        PictureButton {
            id: bookmarkIcon
            objectName: "bookmarkIcon"
            handCursor: false
            // Raised when a dialog reports a change the index alone does not show.
            property int revision: 0
            source: eBookReader.bookmarkPicture(
                        eBookReader.book ? eBookReader.book.activeBookmarkIndex : -1, revision)
            onClicked: eBookReader.editBookmark()
        }
    }

    Rectangle {
        id: progressBar
        objectName: "progressBar"
        width: parent.width * 0.8
        height: 5
        radius: 2.5
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 15 }
        border { width: 2; color: "black" }
        color: "grey"
        Rectangle {
            objectName: "readPart"
            color: "#313131"
            height: parent.height
            width: Math.max(0, handle.x - 2)
        }
        Rectangle {
            objectName: "unreadPart"
            color: "lightgray"
            height: parent.height
            x: handle.x + handle.width + 3
            width: Math.max(0, progressBar.width - handle.x - 23)
        }
        Rectangle {
            id: handle
            objectName: "handle"
            width: 20
            height: 20
            radius: 10
            color: "#58585A"
            border { width: 7; color: "lightgray" }
            anchors.verticalCenter: parent.verticalCenter
            x: (eBookReader.book ? eBookReader.book.readingPosition : 0) * progressBar.width - 10
        }
        MouseArea {
            objectName: "seekArea"
            anchors { fill: parent; margins: -15 }
            hoverEnabled: true
            onEntered: eBookReader.setCursor(progressBar, true)
            onExited: eBookReader.setCursor(progressBar, false)
            onPressed: function(mouse) {
                eBookReader.leavePageField()
                eBookReader.book.readingPosition = (mouse.x - 15) / progressBar.width
            }
            onPositionChanged: function(mouse) {
                if (pressed) seekTimer.seek((mouse.x - 15) / progressBar.width)
            }
        }
    }

    Timer {
        id: seekTimer
        interval: 50
        property real value: 0
        function seek(v) {
            if (v === eBookReader.book.readingPosition)
                return
            value = v
            restart()
        }
        onTriggered: {
            eBookReader.leavePageField()
            eBookReader.book.readingPosition = value
        }
    }

    Item {
        anchors { left: progressBar.right; right: parent.right; bottom: parent.bottom; bottomMargin: 12 }
        height: 15
        Row {
            objectName: "pageNumberRow"
            anchors.centerIn: parent
            width: 100
            height: 15
            Rectangle {
                width: 50
                height: 15
                radius: 2
                border { width: 1; color: "grey" }
                color: "lightgrey"
                TextInput {
                    id: pageField
                    objectName: "pageField"
                    anchors { fill: parent; leftMargin: 3; rightMargin: 3 }
                    readOnly: true
                    horizontalAlignment: TextInput.AlignRight
                    verticalAlignment: TextInput.AlignVCenter
                    font.pixelSize: smallFontSize
                    // Counted as the patron does: the first page is 1.
                    text: eBookReader.book && eBookReader.book.loadState === 2
                          ? eBookReader.book.pageNumber(eBookReader.book.position) : ""
                }
            }
            Text {
                objectName: "pageTotal"
                height: 15
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: smallFontSize
                text: " /" + (eBookReader.book && eBookReader.book.loadState === 2
                              ? eBookReader.pageTotal(eBookReader.book.position) : "")
            }
        }
    }
}
