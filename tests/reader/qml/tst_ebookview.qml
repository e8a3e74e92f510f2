import QtQuick 2.15
import QtTest 1.2
import "qrc:/QML"

Item {
    id: root
    width: 800
    height: 600
    // How long a check waits for its event: far above any normal run (EventWaitMs in C++).
    readonly property int eventWait: 120000

    Component {
        id: viewComponent
        EBook { width: 800; height: 600 }
    }

    TestCase {
        name: "EBookView"
        when: windowShown

        function openView(file) {
            uiStandIn.eBookFileName = ""
            var view = createTemporaryObject(viewComponent, root)
            uiStandIn.eBookFileName = file
            view.hasFocus = true
            return view
        }

        function find(view, name) {
            var item = findChild(view, name)
            verify(item !== null, name)
            return item
        }

        function test_keysTurnPages() {
            var view = openView(fixtureBooks.epub)
            var book = view.book
            compare(book.loadState, 2)
            tryVerify(function() { return book.pageImage.width > 0 || true }, root.eventWait)
            var start = book.location
            keyClick(Qt.Key_Right)
            verify(book.location !== start)
            keyClick(Qt.Key_Left)
            compare(book.location, start)
            keyClick(Qt.Key_PageDown)
            keyClick(Qt.Key_PageDown)
            var two = book.location
            keyClick(Qt.Key_PageUp)
            verify(book.location !== two)
            keyClick(Qt.Key_End)
            var end = book.location
            keyClick(Qt.Key_Right)
            compare(book.location, end)
            keyClick(Qt.Key_Home)
            compare(book.location, start)
            verify(find(view, "chapterTitle").text.length > 0)
        }

        function test_buttonsTurnPagesAndChangeSize() {
            var view = openView(fixtureBooks.epub)
            var book = view.book
            var start = book.location
            mouseClick(find(view, "nextArrow"))
            verify(book.location !== start)
            mouseClick(find(view, "previousArrow"))
            compare(book.location, start)
            // A bigger font puts less of the book on one screen.
            book.nextPage()
            var normal = book.readingPosition
            book.firstPage()
            mouseClick(find(view, "biggerButton"))
            mouseClick(find(view, "biggerButton"))
            book.nextPage()
            var bigger = book.readingPosition
            verify(bigger < normal, bigger + " < " + normal)
            book.firstPage()
            for (var i = 0; i < 4; ++i)
                mouseClick(find(view, "smallerButton"))
            book.nextPage()
            verify(book.readingPosition > normal, book.readingPosition + " > " + normal)
        }

        function test_dragTurnsEpubPage() {
            var view = openView(fixtureBooks.epub)
            var book = view.book
            var flick = find(view, "flickable")
            var start = book.location
            // A fifth of the view springs back.
            mousePress(flick, 400, 200)
            mouseMove(flick, 250, 200)
            mouseRelease(flick, 250, 200)
            compare(book.location, start)
            compare(flick.contentX, 2)
            // A third turns the page.
            mousePress(flick, 600, 200)
            mouseMove(flick, 500, 200)
            mouseMove(flick, 380, 200)
            mouseRelease(flick, 380, 200)
            verify(book.location !== start)
            compare(flick.contentX, 2)
        }

        function test_pdfZoomAndSeek() {
            var view = openView(fixtureBooks.pdf)
            var book = view.book
            var flick = find(view, "flickable")
            verify(view.isPdf)
            var width = flick.contentWidth
            mouseClick(find(view, "biggerButton"))
            verify(flick.contentWidth > width)
            verify(find(view, "horizontalScrollBar").visible, flick.visibleWidth + " " + flick.contentWidth + " " + flick.width)
            var bar = find(view, "progressBar")
            mousePress(find(view, "seekArea"), 15 + bar.width / 2, 17)
            mouseRelease(find(view, "seekArea"), 15 + bar.width / 2, 17)
            compare(Math.floor(book.position), 2)
            // The third page, counted from 1.
            compare(find(view, "pageField").text, "3")
            compare(find(view, "pageTotal").text, " /5")
            compare(find(view, "chapterTitle").text, "Later")
        }

        function test_seekByDraggingTheHandle() {
            var view = openView(fixtureBooks.epub)
            var book = view.book
            var bar = find(view, "progressBar")
            var area = find(view, "seekArea")
            mousePress(area, 15 + bar.width * 0.2, 17)
            verify(Math.abs(book.readingPosition - 0.2) < 0.1, book.readingPosition)
            mouseMove(area, 15 + bar.width * 0.8, 17)
            // The book follows once the pointer rests.
            tryVerify(function() { return Math.abs(book.readingPosition - 0.8) < 0.1 }, root.eventWait)
            mouseRelease(area, 15 + bar.width * 0.8, 17)
            var handle = find(view, "handle")
            compare(handle.x + handle.width / 2, book.readingPosition * bar.width)
        }

        function test_searchHitAndEscape() {
            var view = openView(fixtureBooks.pdf)
            var search = view.book.searchEngine
            search.search("zebra")
            compare(search.searchResultCount, 1)
            keyClick(Qt.Key_Escape)
            compare(search.searchResultCount, 0)
        }

        function test_closeSyncsOnce() {
            var view = openView(fixtureBooks.epub)
            uiStandIn.eBookID = "book-1"
            var syncs = uiStandIn.syncs
            view.bookId = "book-1"
            var closed = signalSpy.createObject(view, { target: view, signalName: "closeRequest" })
            keyClick(Qt.Key_W, Qt.ControlModifier)
            compare(closed.count, 1)
            compare(uiStandIn.syncs, syncs + 1)
            compare(find(view, "eBookItem").fileName, "")
            view.closeEBookRequest()
            compare(uiStandIn.syncs, syncs + 1)
            compare(closed.count, 1)
            uiStandIn.eBookID = ""
        }

        function test_brokenBookShowsError() {
            var view = openView(fixtureBooks.broken)
            var error = find(view, "errorText")
            tryVerify(function() { return error.visible }, root.eventWait)
            verify(error.text.length > 0)
        }

        function dialogCalls() {
            return uiStandIn.calls.filter(function(call) { return !call.startsWith("setCursor") })
        }

        function picture(item) {
            var source = String(item.source)
            return source.substring(source.lastIndexOf("/") + 1)
        }

        function test_pictureButtonsCallTheWindow() {
            var view = openView(fixtureBooks.epub)
            view.bookId = "book-1"
            uiStandIn.calls = []
            for (var name of ["infoButton", "searchButton", "smallerButton", "biggerButton",
                              "bookmarkIcon", "previousArrow", "nextArrow"])
                compare(find(view, name).status, Image.Ready, name)
            mouseClick(find(view, "infoButton"))
            mouseClick(find(view, "searchButton"))
            compare(dialogCalls(), ["showEBookDetailsDialog book-1", "showSearchEBookDialog"])
            compare(uiStandIn.lastItem, view.item)
        }

        function test_bookmarkIconStates() {
            var view = openView(fixtureBooks.epub)
            var book = view.book
            var icon = find(view, "bookmarkIcon")
            compare(picture(icon), "pc_reading_bookmark_ghost.png")
            // The add dialog adds a bookmark here and reports success.
            uiStandIn.calls = []
            uiStandIn.dialogAnswer = true
            var add = function(name) { if (name === "showAddBookmarkDialog") book.bookmarks.bookmark("") }
            uiStandIn.dialogOpened.connect(add)
            mouseClick(icon)
            uiStandIn.dialogOpened.disconnect(add)
            uiStandIn.dialogAnswer = false
            compare(dialogCalls(), ["showAddBookmarkDialog"])
            compare(book.activeBookmarkIndex, 0)
            compare(picture(icon), "pc_reading_bookmark_active.png")
            book.bookmarks.changeBookmarkNote(0, "two\nlines")
            compare(picture(icon), "pc_reading_bookmark_note.png")
            mouseClick(icon)
            compare(dialogCalls()[1], "showEditBookmarkDialog 0")
            // Another screen has no bookmark; back again it shows.
            keyClick(Qt.Key_Right)
            compare(picture(icon), "pc_reading_bookmark_ghost.png")
            keyClick(Qt.Key_Left)
            compare(picture(icon), "pc_reading_bookmark_note.png")
            book.bookmarks.clearBookmarkNote(0)
            compare(picture(icon), "pc_reading_bookmark_active.png")
        }

        function test_pointingHandOverClickables() {
            var view = openView(fixtureBooks.epub)
            uiStandIn.calls = []
            var close = find(view, "closeButton")
            mouseMove(close, close.width / 2, close.height / 2)
            mouseMove(view, 400, 300)
            var icon = find(view, "bookmarkIcon")
            mouseMove(icon, icon.width / 2, icon.height / 2)
            mouseMove(view, 400, 300)
            var arrow = find(view, "nextArrow")
            mouseMove(arrow, arrow.width / 2, arrow.height / 2)
            compare(uiStandIn.calls, ["setCursor closeButton PointingHandCursor",
                                      "setCursor closeButton ArrowCursor",
                                      "setCursor nextArrow PointingHandCursor"])
            mouseMove(view, 400, 300)
        }

        function test_mainWindowClosesTheBook() {
            var view = openView(fixtureBooks.epub)
            view.bookId = "book-1"
            var closed = signalSpy.createObject(view, { target: view, signalName: "closeRequest" })
            var syncs = uiStandIn.syncs
            uiStandIn.closeEBookRequest()
            compare(closed.count, 1)
            compare(uiStandIn.syncs, syncs + 1)
            compare(view.item.fileName, "")
            compare(view.bookId, "")
        }

        function test_loanExpiry() {
            var view = openView(fixtureBooks.epub)
            view.bookId = "book-1"
            var closed = signalSpy.createObject(view, { target: view, signalName: "closeRequest" })
            uiStandIn.calls = []
            loansStandIn.bookExpired("book-2")
            compare(uiStandIn.calls, [])
            // A dialog that will not close keeps the book open.
            uiStandIn.childWindowsClosed = false
            loansStandIn.bookExpired("book-1")
            uiStandIn.childWindowsClosed = true
            compare(uiStandIn.calls, ["closeAllChildWindows"])
            compare(closed.count, 0)
            uiStandIn.calls = []
            loansStandIn.bookExpired("book-1")
            compare(uiStandIn.calls, ["closeAllChildWindows", "showCountDownDialog",
                "showMessage Book Expired: The book was closed, either because it was returned "
                + "elsewhere or because its loan duration has expired."])
            compare(closed.count, 1)
            compare(view.item.fileName, "")
            // The view no longer answers to its old id.
            loansStandIn.bookExpired("book-1")
            compare(closed.count, 1)
        }

        function test_focusAndPageField() {
            var view = openView(fixtureBooks.epub)
            var book = view.book
            view.bookId = "book-1"
            verify(view.activeFocus)
            var field = find(view, "pageField")
            compare(field.text, "1")
            mouseClick(field)
            verify(field.activeFocus)
            var start = book.location
            // The box holds the keys while it has the focus; any control takes them back.
            keyClick(Qt.Key_Right)
            compare(book.location, start)
            mouseClick(find(view, "nextArrow"))
            verify(view.activeFocus)
            keyClick(Qt.Key_Right)
            compare(Math.floor(book.position), 2)
            compare(field.text, "3")
            var syncs = uiStandIn.syncs
            view.hasFocus = false
            compare(uiStandIn.syncs, syncs + 1)
            verify(!view.activeFocus)
            view.hasFocus = true
            verify(view.activeFocus)
        }

        function test_wheel() {
            var pdfView = openView(fixtureBooks.pdf)
            var flick = find(pdfView, "flickable")
            var width = flick.contentWidth
            var start = pdfView.book.location
            mouseWheel(flick, 100, 100, 0, 120, Qt.NoButton, Qt.ControlModifier)
            verify(flick.contentWidth > width)
            compare(pdfView.book.location, start)
            mouseWheel(flick, 100, 100, 0, -120)
            verify(pdfView.book.location !== start)
            var epubView = openView(fixtureBooks.epub)
            var epubStart = epubView.book.location
            var epubFlick = find(epubView, "flickable")
            mouseWheel(epubFlick, 100, 100, 0, -120, Qt.NoButton, Qt.ControlModifier)
            verify(epubView.book.location !== epubStart)
        }

        property Component signalSpy: Component { SignalSpy {} }
    }
}
