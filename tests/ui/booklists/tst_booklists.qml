import QtQuick
import QtTest
import com.vellox.test 1.0
import "qrc:/QML"

Item {
    id: root
    width: 900
    height: 600
    // How long a check waits for its event: far above any normal run (EventWaitMs in C++).
    readonly property int eventWait: 120000

    Component {
        id: bookListComponent
        FakeBookList { }
    }
    Component {
        id: shelfComponent
        HorizontalBookListView { }
    }
    Component {
        id: framedListComponent
        VerticalBookListView { }
    }
    Component {
        id: labelComponent
        BookLabel { }
    }

    TestCase {
        name: "HorizontalBookListView"
        when: windowShown

        function init() {
            network.networkAvailable = true
            ui.clear()
        }

        function makeShelf(books, total) {
            var model = createTemporaryObject(bookListComponent, root)
            model.addBooks(books, "")
            model.totalSize = total
            var shelf = createTemporaryObject(shelfComponent, root, { width: 800, title: "New and Noteworthy" })
            shelf.model = model
            return shelf
        }

        function test_coversTitlesAndCount() {
            var shelf = makeShelf(9, 40)
            compare(shelf.model.loadCalls, 1)
            compare(findChild(shelf, "shelfTotal").text, "40 book(s)")
            compare(findChild(shelf, "shelfTitle").text, "New and Noteworthy")
            // 680 wide: six medium covers to a page.
            var pages = findChild(shelf, "shelfPageModel")
            compare(pages.pageCount, 2)
            var withCover = findChild(shelf, "shelfBook_book-0")
            verify(withCover)
            tryVerify(function() { return findChild(withCover, "bookCover").hasCoverImage }, root.eventWait)
            tryVerify(function() { return !findChild(withCover, "bookLabelTitle").visible }, root.eventWait)
            var without = findChild(shelf, "shelfBook_nocover-2")
            verify(without)
            wait(100)
            verify(!findChild(without, "bookCover").hasCoverImage)
            var title = findChild(without, "bookLabelTitle")
            verify(title.visible)
            compare(title.text, "A Rather Long Title of Book Number 2")
            compare(findChild(without, "bookLabelAuthor").text, "Author 2")
            verify(findChild(findChild(shelf, "shelfBook_book-3"), "audioBadge").visible)
            verify(!findChild(withCover, "audioBadge").visible)
        }

        function test_pagingWithArrows() {
            var shelf = makeShelf(14, 40)
            shelf.model.hasLoadMore = true
            var list = findChild(shelf, "shelfPageList")
            var left = findChild(shelf, "shelfLeftArrow")
            var right = findChild(shelf, "shelfRightArrow")
            var pages = findChild(shelf, "shelfPageModel")
            compare(pages.pageCount, 3)
            verify(!left.visible)
            verify(right.visible)

            mouseClick(right)
            tryCompare(list, "currentIndex", 1, root.eventWait)
            verify(left.visible)
            verify(right.visible)
            compare(shelf.model.loadMoreCalls, 0)

            mouseClick(right)
            tryCompare(list, "currentIndex", 2, root.eventWait)
            verify(!right.visible)
            // The last page shown: the next books are asked for, and they make more pages.
            compare(shelf.model.loadMoreCalls, 1)
            shelf.model.addBooks(6, "")
            compare(pages.maxItems, 20)
            compare(pages.pageCount, 4)
            tryVerify(function() { return right.visible }, root.eventWait)
            // Still on the page that was shown.
            tryCompare(list, "currentIndex", 2, root.eventWait)
            verify(left.visible)

            mouseClick(left)
            tryCompare(list, "currentIndex", 1, root.eventWait)
            tryVerify(function() { return findChild(shelf, "shelfBook_book-6") !== null }, root.eventWait)
        }

        function test_busyFollowsNetwork() {
            var shelf = makeShelf(3, 3)
            var busy = findChild(shelf, "shelfBusy")
            shelf.model.state = 1
            verify(busy.visible)
            network.networkAvailable = false
            ui.networkStatusChanged()
            verify(!busy.visible)
            shelf.model.state = 2
            shelf.model.state = 1
            verify(!busy.visible)
            compare(shelf.model.loadCalls, 1)
            network.networkAvailable = true
            ui.networkStatusChanged()
            compare(shelf.model.loadCalls, 2)
            verify(busy.visible)
        }

        function test_listAllOffline() {
            var shelf = makeShelf(3, 3)
            var requests = 0
            shelf.listAllRequest.connect(function() { requests++ })
            var button = findChild(shelf, "shelfListAll")
            network.networkAvailable = false
            mouseClick(button)
            compare(requests, 0)
            compare(ui.messages.length, 1)
            compare(ui.messages[0], "Network Error!|You are currently offline. Please try this feature again when you are online.")
            network.networkAvailable = true
            mouseClick(button)
            compare(requests, 1)
        }

        function test_bookClickOpensDetails() {
            var shelf = makeShelf(3, 3)
            var book = findChild(shelf, "shelfBook_book-1")
            verify(book)
            mouseClick(book)
            compare(ui.detailsShown, ["book-1"])
        }
    }

    TestCase {
        name: "VerticalBookListView"
        when: windowShown

        function init() {
            network.networkAvailable = true
            ui.clear()
        }

        function makeList() {
            var model = createTemporaryObject(bookListComponent, root)
            model.addBooks(4, "CAN_LOAN")
            model.addBooks(1, "")
            var view = createTemporaryObject(framedListComponent, root, { width: 900, height: 500 })
            view.model = model
            view.totalAvailableBooks = 60
            return view
        }

        function test_rowsWithCoversTitlesAndButtons() {
            var view = makeList()
            compare(view.model.loadCalls, 1)
            compare(view.titleText, "1 - 5 of 60 book(s)")
            var row = findChild(view, "bookRow_book-0")
            verify(row)
            compare(findChild(row, "rowTitle").text, "A Rather Long Title of Book Number 0")
            compare(findChild(row, "rowAuthor").text, "Author 0")
            compare(findChild(row, "rowYear").text, "2011")
            tryVerify(function() { return findChild(findChild(row, "rowCover"), "bookCover").hasCoverImage }, root.eventWait)
            var button = findChild(row, "statusButton")
            verify(button.visible)
            compare(button.buttonText, "Borrow")
            compare(button.buttonType, "green")
            verify(button.width > 0 && button.x + button.width <= row.width)
            compare(findChild(findChild(view, "bookRow_book-1"), "rowRating").rating, 1)
            compare(findChild(findChild(view, "bookRow_book-3"), "rowFormatIcon").source.toString(), "qrc:///Images/headphones.png")

            // A row without a status has neither button nor footer.
            var plain = findChild(view, "bookRow_book-4")
            verify(!findChild(plain, "statusButton").visible)
            verify(!findChild(plain, "statusFooter").visible)
            compare(findChild(plain, "statusColumn").width, 0)

            mouseClick(button)
            compare(ui.detailsShown, ["book-0"])
            mouseClick(findChild(row, "rowYear"))
            compare(ui.detailsShown, ["book-0", "book-0"])
        }

        function test_withoutActionButtons() {
            var view = makeList()
            view.showActionButton = false
            var row = findChild(view, "bookRow_book-0")
            verify(!findChild(row, "statusButton").visible)
        }

        function test_filteredRowTakesNoHeight() {
            var view = makeList()
            var row = findChild(view, "bookRow_book-1")
            verify(row.height > 0)
            view.model.setFiltered(1, true)
            compare(row.height, 0)
        }

        function test_emptyListHasNoTitle() {
            var model = createTemporaryObject(bookListComponent, root)
            var view = createTemporaryObject(framedListComponent, root, { width: 600, height: 400 })
            view.model = model
            view.totalAvailableBooks = 60
            compare(view.titleText, "")
            model.addBooks(25, "")
            tryCompare(view, "titleText", "1 - 25 of 60 book(s)", root.eventWait)
        }

        function test_sortOnlineAndOffline() {
            var view = makeList()
            var box = findChild(view, "sortBox")
            compare(box.items, ["Title", "Author", "Rating", "Newest"])
            compare(box.currentIndex, 0)
            compare(ui.messages.length, 0)

            network.networkAvailable = false
            box.currentIndex = 2
            compare(ui.messages.length, 1)
            compare(view.model.sortOption, 0)
            // The box goes back to the order still in force.
            compare(box.currentIndex, 0)
            compare(ui.messages.length, 1)

            network.networkAvailable = true
            box.currentIndex = 3
            compare(view.model.sortOption, 3)
            compare(ui.messages.length, 1)
        }

        function test_sortOptionResetOnDestruction() {
            var model = createTemporaryObject(bookListComponent, root)
            model.addBooks(2, "")
            var view = framedListComponent.createObject(root, { width: 600, height: 400 })
            view.model = model
            findChild(view, "sortBox").currentIndex = 1
            compare(model.sortOption, 1)
            view.destroy()
            tryCompare(model, "sortOption", 0, root.eventWait)
        }

        function test_busyIndicator() {
            var view = makeList()
            var busy = findChild(view, "listBusy")
            view.model.state = 1
            verify(busy.visible)
            network.networkAvailable = false
            verify(!busy.visible)
        }

        // A list that loads again while it shows rows keeps its turning sign off them.
        function test_busySignNeverOverRows() {
            var view = makeList()
            tryVerify(function() { return findChild(view, "bookRow_book-3") !== null }, root.eventWait)
            var busy = findChild(view, "listBusy")
            view.model.state = 1
            verify(busy.visible)
            waitForRendering(view)
            var b = busy.mapToItem(root, 0, 0)
            var rows = ["book-0", "book-1", "nocover-2", "book-3"]
            for (var i = 0; i < rows.length; ++i) {
                var item = findChild(view, "bookRow_" + rows[i])
                if (!item.visible)
                    continue
                var p = item.mapToItem(root, 0, 0)
                var apart = b.x + busy.width <= p.x || p.x + item.width <= b.x
                    || b.y + busy.height <= p.y || p.y + item.height <= b.y
                verify(apart, "the busy sign at " + b.x + "," + b.y + " covers row " + rows[i]
                       + " at " + p.x + "," + p.y + " (" + item.width + "x" + item.height + ")")
            }
        }

        function test_noBooksNotice() {
            var view = makeList()
            var notice = findChild(view, "noBooksNotice")
            verify(!notice.visible)
            view.ageRestrictionAlertVisible = true
            verify(notice.visible)
        }
    }

    TestCase {
        name: "BookLabel"
        when: windowShown

        function test_placeholderAuthorClearsAudioBadge_data() {
            return [ { tag: "small", size: "" }, { tag: "medium", size: "medium" },
                     { tag: "big", size: "big" } ]
        }

        // A cover that has not come shows the title and author; on an audiobook the author's
        // last line runs where the headphones badge sits.
        function test_placeholderAuthorClearsAudioBadge(data) {
            var label = createTemporaryObject(labelComponent, root, {
                bookId: "nocover-1", bookFormatName: "MP3", bookCoverSize: data.size,
                bookName: "A Title", bookAuthorName: "Wilhelmina Bartholomew-Featherstonehaugh"
            })
            var author = findChild(label, "bookLabelAuthor")
            var badge = findChild(label, "audioBadge")
            verify(author.visible)
            verify(badge.visible)
            var text = author.mapToItem(label, 0, author.height - author.contentHeight,
                                        author.contentWidth, author.contentHeight)
            var mark = badge.mapToItem(label, 0, 0, badge.width, badge.height)
            verify(text.x + text.width <= mark.x || text.y + text.height <= mark.y,
                   "author " + JSON.stringify(text) + " under badge " + JSON.stringify(mark))
        }

        function test_placeholderAuthorBreaksBetweenWords_data() {
            return test_placeholderAuthorClearsAudioBadge_data()
        }

        // A short name on an audiobook's placeholder is not cut inside a word to clear the badge.
        function test_placeholderAuthorBreaksBetweenWords(data) {
            var label = createTemporaryObject(labelComponent, root, {
                bookId: "nocover-2", bookFormatName: "MP3", bookCoverSize: data.size,
                bookName: "Northern Bridge", bookAuthorName: "Keiko Galloway"
            })
            var author = findChild(label, "bookLabelAuthor")
            verify(author.visible)
            verify(author.lineCount <= 2, "the name takes " + author.lineCount + " lines")
            verify(!author.truncated)
        }
    }
}
