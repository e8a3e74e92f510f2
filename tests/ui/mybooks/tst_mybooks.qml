import QtQuick
import QtTest
import "qrc:/QML"

Item {
    id: root
    width: 1200
    height: 760
    // How long a check waits for its event: far above any normal run (EventWaitMs in C++).
    readonly property int eventWait: 120000

    readonly property var myBooks: digitalLibrary.myBooks
    readonly property string offline: "Network Error!|You are currently offline. Please try this feature again when you are online."

    function reset() {
        myBooks.loanedDocuments.clear()
        myBooks.queueListDocuments.clear()
        myBooks.wishListDocuments.clear()
        myBooks.historyListDocuments.clear()
        myBooks.notificationFeed.unreadMessageCount = 0
        myBooks.twitterFeed.size = 0
        digitalLibrary.historySupported = true
        eReaderManager.plug("")
        network.networkAvailable = true
        ui.online = true
        ui.clear()
    }

    // A row as the real lists give it: every book value set.
    function book(values) {
        var row = { bookTitle: "", bookAuthor: "", bookFormat: "EPUB", bookRating: 3, bookPublishedYear: "2011",
                    bookStatus: "", isBookFiltered: false }
        for (var key in values)
            row[key] = values[key]
        return row
    }

    // A page or tab laid out and drawn, ready for clicks.
    function make(test, component) {
        var item = test.createTemporaryObject(component, root)
        test.waitForRendering(item)
        return item
    }

    // Rows of a list come a moment after their model: waits for the one named.
    function row(test, parent, name) {
        test.tryVerify(function() { return test.findChild(parent, name) !== null }, root.eventWait, name)
        return test.findChild(parent, name)
    }

    function addLoans() {
        var loans = myBooks.loanedDocuments
        loans.append(root.book({ bookID: "ebook-1", catalogBookID: "1001-ebook-1", bookTitle: "On This PC", bookAuthor: "A",
                       bookFormat: "EPUB", bookStatus: "LOAN", bookDaysLeft: 5, hasBookExpired: false,
                       isBookDownloaded: true, bookDownloadProgress: 0, isBookFiltered: false }))
        loans.append(root.book({ bookID: "ebook-2", catalogBookID: "1001-ebook-2", bookTitle: "Still Coming", bookAuthor: "B",
                       bookFormat: "PDF", bookStatus: "LOAN", bookDaysLeft: 0, hasBookExpired: false,
                       isBookDownloaded: false, bookDownloadProgress: 40, isBookFiltered: false }))
        loans.append(root.book({ bookID: "audio-3", catalogBookID: "1001-audio-3", bookTitle: "To Listen", bookAuthor: "C",
                       bookFormat: "MP3", bookStatus: "EXPIRED", bookDaysLeft: 0, hasBookExpired: true,
                       isBookDownloaded: false, bookDownloadProgress: 0, isBookFiltered: false }))
    }

    Component {
        id: pageComponent
        MyBooksPage { width: root.width; height: root.height }
    }
    Component {
        id: tabComponent
        MyBooksTab { width: root.width; height: root.height }
    }
    Component {
        id: loansPageComponent
        LoanedBooksListViewPage { width: root.width; height: root.height }
    }
    Component {
        id: holdsPageComponent
        HoldListViewPage { width: root.width; height: root.height }
    }
    Component {
        id: historyPageComponent
        HistoryListViewPage { width: root.width; height: root.height }
    }

    TestCase {
        name: "MyBooksPage"
        when: windowShown

        function init() {
            root.reset()
            root.addLoans()
        }

        function loan(page, id, part) {
            var item = root.row(this, page, "shelfLoan_" + id)
            return part ? findChild(item, part) : item
        }

        function test_loadsAndRefreshes() {
            var before = digitalLibrary.refreshCalls
            var page = root.make(this, pageComponent)
            compare(digitalLibrary.refreshCalls, before + 1)
            verify(myBooks.loanedDocuments.loadCalls > 0)
            compare(findChild(findChild(page, "pageHoldList"), "listTitle").text, "Hold List is Empty")
            verify(!findChild(page, "showAllHolds").visible)
        }

        function test_daysLeft_data() {
            return [
                { tag: "days left", id: "ebook-1", text: "5 Day(s) left" },
                { tag: "last day", id: "ebook-2", text: "Expires Today" },
                { tag: "expired", id: "audio-3", text: "Expired" },
            ]
        }
        function test_daysLeft(data) {
            var page = root.make(this, pageComponent)
            compare(loan(page, data.id, "shelfDaysLeft").text, data.text)
        }

        function test_downloadStateOnTheCover() {
            var page = root.make(this, pageComponent)
            compare(loan(page, "ebook-1", "shelfCover").opacity, 1)
            compare(loan(page, "ebook-2", "shelfCover").opacity, 0.5)
            // An audiobook is never fetched, and never dimmed.
            compare(loan(page, "audio-3", "shelfCover").opacity, 1)
            verify(!loan(page, "ebook-1", "downloadProgress").visible)
            var bar = loan(page, "ebook-2", "downloadProgress")
            verify(bar.visible)
            myBooks.loanedDocuments.setValue(1, "bookDownloadProgress", 100)
            myBooks.loanedDocuments.setValue(1, "isBookDownloaded", true)
            myBooks.loanedDocuments.setValue(1, "bookDownloadProgress", 0)
            tryCompare(loan(page, "ebook-2", "shelfCover"), "opacity", 1, root.eventWait)
            verify(!loan(page, "ebook-2", "downloadProgress").visible)
        }

        function test_deviceAndTransfer() {
            var page = root.make(this, pageComponent)
            var name = findChild(page, "deviceName")
            verify(!name.visible)
            compare(findChild(page, "shelfHeader").color.a.toFixed(1), "0.5")
            for (var id of ["ebook-1", "ebook-2", "audio-3"])
                verify(!loan(page, id, "shelfTransferButton").visible, id)

            eReaderManager.plug("Reader One")
            verify(name.visible)
            compare(name.text, "Reader One connected")
            compare(findChild(page, "shelfHeader").color.a.toFixed(1), "0.8")
            // Only a book on this PC can go to the e-reader.
            var transfer = loan(page, "ebook-1", "shelfTransferButton")
            verify(transfer.visible)
            verify(!loan(page, "ebook-2", "shelfTransferButton").visible)
            verify(!loan(page, "audio-3", "shelfTransferButton").visible)
            mouseClick(transfer)
            compare(eReaderManager.transferred, ["ebook-1"])
            // Once there, it is not offered again.
            verify(!transfer.visible)

            eReaderManager.plug("")
            verify(!name.visible)
        }

        function test_openingLoans() {
            var page = root.make(this, pageComponent)
            ui.online = false
            // Not on this PC and no network: nothing to open.
            mouseClick(loan(page, "ebook-2", "shelfCover"))
            compare(ui.calls, ["showMessage|" + root.offline])
            ui.clear()
            // On this PC it opens offline too, and is remembered for the next start.
            mouseClick(loan(page, "ebook-1", "shelfCover"))
            compare(ui.calls, ["read|ebook-1", "reopen|ebook-1"])
            ui.clear()
            ui.online = true
            mouseClick(loan(page, "ebook-2", "shelfCover"))
            compare(ui.calls, ["read|ebook-2", "reopen|ebook-2"])
            ui.clear()
            mouseClick(loan(page, "audio-3", "shelfCover"))
            compare(ui.calls, ["listen|audio-3"])
        }

        function test_audiobookTooltip() {
            var page = root.make(this, pageComponent)
            var tooltip = findChild(page, "audioTooltip")
            verify(!tooltip.visible)
            var cover = loan(page, "audio-3", "shelfCover")
            mouseMove(cover, 20, 20)
            tryCompare(tooltip, "visible", true, root.eventWait)
            compare(tooltip.toolTipText, "This book can't be Transfer to device")
            mouseMove(page, 5, page.height - 100)
            tryCompare(tooltip, "visible", false, root.eventWait)
            mouseMove(loan(page, "ebook-1", "shelfCover"), 20, 20)
            wait(50)
            verify(!tooltip.visible)
        }

        function test_buttonLines() {
            var page = root.make(this, pageComponent)
            var wishes = findChild(page, "wishListButton")
            // Empty until the wish list reports its size.
            compare(wishes.countText, "")
            myBooks.wishListDocuments.append(root.book({ bookID: "w1", bookTitle: "Wish" }))
            compare(wishes.countText, "1 Books")
            var messages = findChild(page, "messageCenterButton")
            compare(messages.countText, "0 messages, 0 tweets")
            myBooks.notificationFeed.unreadMessageCount = 1
            myBooks.twitterFeed.size = 7
            compare(messages.countText, "1 message, 7 tweets")
            mouseClick(messages)
            mouseClick(findChild(page, "accountProfileButton"))
            compare(ui.calls, ["messageCenter", "accountProfile"])
        }

        function test_historyNotKept() {
            digitalLibrary.historySupported = false
            var page = root.make(this, pageComponent)
            var history = findChild(page, "historyButton")
            verify(!history.enabled)
            compare(history.textColor, Qt.color("lightgray"))
            compare(history.imageOpacity, 0.5)
            digitalLibrary.historySupported = true
            verify(history.enabled)
        }

        function test_offlineButtons() {
            var page = root.make(this, pageComponent)
            var requests = 0
            page.loanedBooksListViewRequest.connect(function() { ++requests })
            page.wishedBooksListViewRequest.connect(function() { ++requests })
            page.historyBooksListViewRequest.connect(function() { ++requests })
            network.networkAvailable = false
            ui.online = false
            mouseClick(findChild(page, "listViewButton"))
            mouseClick(findChild(page, "wishListButton"))
            mouseClick(findChild(page, "historyButton"))
            compare(requests, 0)
            compare(ui.calls, ["showMessage|" + root.offline, "showMessage|" + root.offline, "showMessage|" + root.offline])
            network.networkAvailable = true
            ui.online = true
            mouseClick(findChild(page, "listViewButton"))
            mouseClick(findChild(page, "wishListButton"))
            mouseClick(findChild(page, "historyButton"))
            compare(requests, 3)
        }
    }

    TestCase {
        name: "MyBooksTab"
        when: windowShown

        function init() {
            root.reset()
        }

        function stackList(tab) {
            return findChild(tab, "viewStackList")
        }

        function test_emptyListsPushNothing() {
            var tab = root.make(this, tabComponent)
            var page = findChild(tab, "myBooksPage")
            mouseClick(findChild(page, "wishListButton"))
            mouseClick(findChild(page, "historyButton"))
            compare(ui.calls, ["showMessage|Information|Wish list is empty.", "showMessage|Information|Reading history is empty."])
            compare(tab.tabCount, 1)
        }

        function test_pagesOpenAndGoBack_data() {
            return [
                { tag: "loans", button: "listViewButton", page: "loanedBooksListViewPage" },
                { tag: "holds", button: "showAllHolds", page: "holdListViewPage" },
                { tag: "wishes", button: "wishListButton", page: "wishListViewPage" },
                { tag: "history", button: "historyButton", page: "historyListViewPage" },
            ]
        }
        function test_pagesOpenAndGoBack(data) {
            root.addLoans()
            myBooks.queueListDocuments.append(root.book({ bookID: "h1", bookTitle: "Held", bookStatus: "HOLD" }))
            myBooks.wishListDocuments.append(root.book({ bookID: "w1", bookTitle: "Wish", bookStatus: "WISH" }))
            myBooks.historyListDocuments.append(root.book({ bookID: "r1", bookTitle: "Read", bookStatus: "CAN_LOAN" }))
            var tab = root.make(this, tabComponent)
            mouseClick(findChild(findChild(tab, "myBooksPage"), data.button))
            compare(tab.tabCount, 2)
            var page = tab.currentItem()
            compare(page.objectName, data.page)
            tryCompare(stackList(tab), "contentX", root.width, root.eventWait)
            mouseClick(findChild(page, "backButton"))
            tryCompare(stackList(tab), "contentX", 0, root.eventWait)
            tryCompare(tab, "tabCount", 1, root.eventWait)
        }

        function test_borrowReturnsToTheShelf() {
            myBooks.wishListDocuments.append(root.book({ bookID: "w1", bookTitle: "Wish", bookStatus: "WISH" }))
            var tab = root.make(this, tabComponent)
            // Already on the first page: only the tab comes to the front.
            digitalLibrary.announceCheckout()
            compare(ui.calls, ["tab|MyBooks"])
            compare(tab.tabCount, 1)
            ui.clear()
            mouseClick(findChild(findChild(tab, "myBooksPage"), "wishListButton"))
            compare(tab.tabCount, 2)
            digitalLibrary.announceCheckout()
            compare(ui.calls, ["tab|MyBooks"])
            tryCompare(tab, "tabCount", 1, root.eventWait)
            compare(tab.currentItem().objectName, "myBooksPage")
        }
    }

    TestCase {
        name: "ListPages"
        when: windowShown

        function init() {
            root.reset()
        }

        // A list that loads again while it shows rows keeps its turning sign off them: never
        // over a year, a hint or a button.
        function test_busySignNeverOverRows_data() {
            return [
                { tag: "hold list on the shelf page", list: "queueListDocuments", row: "holdRow_",
                  component: pageComponent, inside: "pageHoldList", rows: 2 },
                { tag: "hold list page", list: "queueListDocuments", row: "holdRow_",
                  component: holdsPageComponent, inside: "", rows: 9 },
                { tag: "history page", list: "historyListDocuments", row: "historyRow_",
                  component: historyPageComponent, inside: "", rows: 9 },
                { tag: "loans page", list: "loanedDocuments", row: "loanRow_",
                  component: loansPageComponent, inside: "", rows: 9 },
            ]
        }

        function test_busySignNeverOverRows(data) {
            var model = myBooks[data.list]
            model.clear()
            for (var i = 0; i < data.rows; ++i)
                model.append(root.book({ bookID: "b" + i, bookTitle: "Book " + i, bookAuthor: "Author",
                                         bookStatus: data.list === "loanedDocuments" ? "LOAN" : "HOLD",
                                         bookDaysLeft: 3, hasBookExpired: false, isBookDownloaded: true,
                                         bookDownloadProgress: 0 }))
            var page = root.make(this, data.component)
            var list = data.inside !== "" ? findChild(page, data.inside) : page
            root.row(this, list, data.row + "b0")
            model.state = 1
            var busy = findChild(list, "listBusy")
            verify(busy.visible)
            waitForRendering(page)
            var b = busy.mapToItem(root, 0, 0)
            for (var r = 0; r < data.rows; ++r) {
                var item = findChild(list, data.row + "b" + r)
                if (!item || !item.visible)
                    continue
                var p = item.mapToItem(root, 0, 0)
                var apart = b.x + busy.width <= p.x || p.x + item.width <= b.x
                    || b.y + busy.height <= p.y || p.y + item.height <= b.y
                verify(apart, "the busy sign at " + b.x + "," + b.y + " covers row " + r + " at "
                       + p.x + "," + p.y + " (" + item.width + "x" + item.height + ")")
            }
            model.state = 2
        }

        function test_holdHints() {
            var holds = myBooks.queueListDocuments
            holds.append(root.book({ bookID: "h1", bookTitle: "Held", bookStatus: "HOLD", bookAvailableInHowManyDays: 4 }))
            holds.append(root.book({ bookID: "h2", bookTitle: "Ready", bookStatus: "RESERVATION", bookExpiresInHowManyDays: 2 }))
            holds.append(root.book({ bookID: "h3", bookTitle: "No Promise", bookStatus: "HOLD" }))
            var page = root.make(this, holdsPageComponent)
            var cases = [
                { id: "h1", available: "Available in 4 day(s)", expiry: false, button: "Remove From Hold List" },
                { id: "h2", available: null, expiry: "Expires in 2 day(s)", button: "Borrow" },
                { id: "h3", available: "Available in 0 day(s)", expiry: false, button: "Remove From Hold List" },
            ]
            for (var c of cases) {
                var hold = root.row(this, page, "holdRow_" + c.id)
                var available = findChild(hold, "availableHint")
                var expiry = findChild(hold, "expiryHint")
                compare(available.visible, c.available !== null, c.id)
                if (c.available !== null)
                    compare(available.text, c.available)
                compare(expiry.visible, c.expiry !== false, c.id)
                if (c.expiry !== false)
                    compare(expiry.text, c.expiry)
                compare(findChild(hold, "statusButton").buttonText, c.button)
            }
            // The list page sorts; a button opens the book's details.
            verify(findChild(page, "sortControl").visible)
            mouseClick(findChild(root.row(this, page, "holdRow_h2"), "statusButton"))
            compare(ui.calls, ["details|h2|"])
        }

        function test_loanRow() {
            root.addLoans()
            var page = root.make(this, loansPageComponent)
            compare(findChild(page, "listTitle").text, "3 book(s)")
            var row = root.row(this, page, "loanRow_ebook-2")
            compare(findChild(row, "rowDaysLeft").text, "Expires Today")
            var audio = root.row(this, page, "loanRow_audio-3")
            compare(findChild(audio, "rowDaysLeft").text, "Expired")
            compare(findChild(audio, "continueButton").buttonText, "Continue Listening")
            compare(findChild(row, "statusButton").buttonText, "Return")
            // The row and its status button open the catalogue's document, not the loan.
            mouseClick(findChild(row, "statusButton"))
            mouseClick(row, 5, 5)
            mouseClick(findChild(row, "continueButton"))
            compare(ui.calls, ["details|1001-ebook-2|", "details|1001-ebook-2|", "read|ebook-2"])

            var downloaded = root.row(this, page, "loanRow_ebook-1")
            var transfer = findChild(downloaded, "transferButton")
            verify(!transfer.visible)
            eReaderManager.plug("Reader One")
            verify(transfer.visible)
            verify(!findChild(row, "transferButton").visible)
            // The button row makes room for it first.
            waitForItemPolished(transfer.parent)
            mouseClick(transfer)
            compare(eReaderManager.transferred, ["ebook-1"])
            verify(!transfer.visible)
        }

        function test_historyPage() {
            var history = myBooks.historyListDocuments
            history.append(root.book({ bookID: "r1", bookTitle: "Read", bookStatus: "CAN_LOAN", bookReturnDate: "Returned  03/07/14" }))
            history.append(root.book({ bookID: "r2", bookTitle: "Out", bookStatus: "LOAN", bookReturnDate: "" }))
            var page = root.make(this, historyPageComponent)
            compare(findChild(page, "listTitle").text, "1 - 2 of 2 book(s)")
            var read = root.row(this, page, "historyRow_r1")
            compare(findChild(read, "rowReturnDate").text, "Returned  03/07/14")
            compare(findChild(root.row(this, page, "historyRow_r2"), "rowReturnDate").text, "")
            // Its dialogs leave the history list as it is.
            mouseClick(read, 5, 5)
            compare(ui.calls, ["details|r1|MyBooks::historyListDocuments"])
            ui.clear()

            ui.online = false
            mouseClick(findChild(page, "deleteHistoryButton"))
            compare(ui.calls, ["showMessage|" + root.offline])
            compare(digitalLibrary.deleteHistoryCalls, 0)
            verify(findChild(page, "historyRow_r1"))
            ui.online = true
            mouseClick(findChild(page, "deleteHistoryButton"))
            compare(digitalLibrary.deleteHistoryCalls, 1)
        }
    }
}
