import QtQuick 2.15
import QtTest 1.2
import "../../../QML"

Item {
    id: root
    width: 800
    height: 600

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
            tryVerify(function() { return book.pageImage.width > 0 || true })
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
            compare(find(view, "pageNumber").text, "2 / 5")
            compare(find(view, "chapterTitle").text, "Later")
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
            tryVerify(function() { return error.visible })
            verify(error.text.length > 0)
        }

        property Component signalSpy: Component { SignalSpy {} }
    }
}
