import QtQuick 2.15
import QtTest 1.2
import "qrc:/QML"

Item {
    id: root
    width: 1024
    height: 768
    // How long a check waits for its event: far above any normal run (EventWaitMs in C++).
    readonly property int eventWait: 120000

    Component {
        id: tabComponent
        EBookTab {}
    }

    TestCase {
        name: "EBookTab"
        when: windowShown

        function test_opensAndClosesBook() {
            uiStandIn.eBookFileName = ""
            var tab = createTemporaryObject(tabComponent, root)
            compare(tab.currentItem().objectName, "blankPage")
            compare(tab.backButtonRequired, false)
            tab.hasFocus = true
            uiStandIn.eBookFileName = fixtureBooks.pdf
            var reader = tab.currentItem()
            compare(reader.objectName, "eBookReader")
            compare(reader.hasFocus, true)
            compare(reader.book.loadState, 2)
            compare(tab.backButtonRequired, true)
            var tabs = uiStandIn.requestedTabs
            reader.closeEBookRequest()
            compare(tab.currentItem().objectName, "blankPage")
            compare(uiStandIn.requestedTabs, tabs + 1)
            compare(uiStandIn.eBookFileName, "")
            // The popped view goes once its slide has ended.
            tryCompare(tab, "backButtonRequired", false, root.eventWait)
            tryVerify(function() { return findChild(tab, "eBookReader") === null }, root.eventWait)
        }

        function openTab(file) {
            uiStandIn.eBookFileName = ""
            uiStandIn.eBookID = ""
            var tab = createTemporaryObject(tabComponent, root)
            tab.hasFocus = true
            uiStandIn.eBookFileName = file
            return tab
        }

        function count(calls, name) {
            return calls.filter(function(call) { return call.startsWith(name) }).length
        }

        // The patron reads the expiry notice longer than the tab takes to destroy a closed view.
        function test_loanExpiryNoticeWhileTheViewStays() {
            var tab = openTab(fixtureBooks.epub)
            uiStandIn.eBookID = "book-1"
            var reader = tab.currentItem()
            compare(reader.bookId, "book-1")
            uiStandIn.calls = []
            uiStandIn.messageWatches = reader
            loansStandIn.bookExpired("book-1")
            var calls = uiStandIn.calls.filter(function(call) { return !call.startsWith("setCursor") })
            compare(calls.length, 4)
            compare(calls[0], "closeAllChildWindows")
            compare(calls[1], "showCountDownDialog")
            verify(calls[2].startsWith("showMessage Book Expired: "))
            compare(calls[3], "message read")
            compare(reader.item.fileName, "")
            compare(tab.currentItem().objectName, "blankPage")
            compare(uiStandIn.eBookFileName, "")
            tryVerify(function() { return findChild(tab, "eBookReader") === null }, root.eventWait)
            uiStandIn.eBookID = ""
        }

        function test_failedViewStaysOutOfTheNextBook() {
            var tab = openTab(fixtureBooks.broken)
            var failed = tab.currentItem()
            compare(failed.item.fileName, "")
            verify(findChild(failed, "errorText").visible)
            wait(0)
            // As the window does before it opens another book.
            uiStandIn.closeEBookRequest()
            compare(tab.currentItem(), failed)
            var loads = uiStandIn.loads
            uiStandIn.eBookFileName = fixtureBooks.epub
            uiStandIn.eBookID = "book-1"
            var reader = tab.currentItem()
            verify(reader !== failed)
            compare(reader.book.loadState, 2)
            compare(failed.item.fileName, "")
            verify(failed.book.loadState !== 2)
            compare(failed.bookId, "")
            compare(uiStandIn.loads, loads + 1)
            uiStandIn.calls = []
            loansStandIn.bookExpired("book-1")
            compare(count(uiStandIn.calls, "showCountDownDialog"), 1)
            compare(count(uiStandIn.calls, "showMessage"), 1)
            compare(tab.currentItem(), failed)
            uiStandIn.eBookID = ""
        }
    }
}
