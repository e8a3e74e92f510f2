import QtQuick
import QtTest
import "qrc:/QML"

Item {
    id: root
    width: 1100
    height: 650
    // How long a check waits for its event: far above any normal run (EventWaitMs in C++).
    readonly property int eventWait: 120000

    Component {
        id: pageComponent
        SearchPage { }
    }

    TestCase {
        id: testCase
        name: "SearchPage"
        when: windowShown

        property var model: digitalLibrary.searchEngine

        function init() {
            network.networkAvailable = true
            ui.clear()
            ui.setCurrentTab(2)
            model.reset()
        }

        function makePage() {
            var page = createTemporaryObject(pageComponent, root, { width: root.width, height: root.height })
            // The bar's row is laid out at the next polish.
            tryVerify(function() { return findChild(page, "searchButton").x > 0 }, root.eventWait)
            return page
        }

        function typeText(page, text) {
            var field = findChild(page, "searchField")
            mouseClick(field)
            verify(field.activeFocus)
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function title(page) { return findChild(page, "listTitle").text }

        // ---- the simple form: field, "search" and the results --------------------------------

        function test_searchButtonSearchesAndShowsResults() {
            var page = makePage()
            var field = findChild(page, "searchField")
            var button = findChild(page, "searchButton")
            var loadMore = findChild(page, "loadMoreBox")
            verify(!loadMore.visible)
            typeText(page, "silent")
            mouseClick(button)
            compare(model.searches, ["silent"])
            compare(title(page), "searching...")
            verify(!button.enabled)
            compare(button.opacity, 0.5)
            verify(field.readOnly)
            verify(Qt.colorEqual(field.color, "darkgray"))

            // A full page of 25 with more to come.
            model.answer(25, 40, true)
            compare(title(page), "1 - 25 of 40 book(s)")
            verify(loadMore.visible)
            verify(!findChild(page, "noBooksNotice").visible)
            verify(!field.readOnly)
            verify(Qt.colorEqual(field.color, "black"))
            verify(field.activeFocus)
            // Stays off until the text is edited.
            verify(!button.enabled)
            mouseClick(button)
            compare(model.searches.length, 1)
            keyClick("e")
            verify(button.enabled)
            compare(button.opacity, 1)
        }

        function test_searchOutcome_data() {
            return [
                { tag: "nothing found", rows: 0, total: 0, more: false, title: "", notice: true, loadMore: false },
                { tag: "a full page and more", rows: 25, total: 300, more: true, title: "1 - 25 of 300 book(s)", notice: false, loadMore: true },
                { tag: "a short last page", rows: 7, total: 7, more: false, title: "1 - 7 of 7 book(s)", notice: false, loadMore: false },
            ]
        }

        function test_searchOutcome(data) {
            var page = makePage()
            typeText(page, "harbor")
            keyClick(Qt.Key_Return)
            compare(model.searches, ["harbor"])
            model.answer(data.rows, data.total, data.more)
            compare(title(page), data.title)
            compare(findChild(page, "noBooksNotice").visible, data.notice)
            compare(findChild(page, "loadMoreBox").visible, data.loadMore)
        }

        function test_returnWithEmptyFieldSearchesEmptyText() {
            var page = makePage()
            mouseClick(findChild(page, "searchField"))
            keyClick(Qt.Key_Return)
            compare(model.searches, [""])
            model.answer(0, 0, false)
            verify(findChild(page, "noBooksNotice").visible)
            compare(title(page), "")
        }

        function test_offlineSearchShowsMessageOnly() {
            var page = makePage()
            typeText(page, "river")
            network.networkAvailable = false
            mouseClick(findChild(page, "searchButton"))
            compare(model.searches, [])
            compare(ui.messages, ["Network Error!|You are currently offline. Please try this feature again when you are online."])
            var field = findChild(page, "searchField")
            verify(!field.readOnly)
            verify(findChild(page, "searchButton").enabled)
        }

        function test_loadMore() {
            var page = makePage()
            typeText(page, "the")
            keyClick(Qt.Key_Return)
            model.answer(25, 60, true)
            var loadMore = findChild(page, "loadMoreBox")
            verify(loadMore.visible)

            network.networkAvailable = false
            mouseClick(loadMore)
            compare(model.loadMoreCalls, 0)
            compare(ui.messages.length, 1)

            network.networkAvailable = true
            mouseClick(loadMore)
            compare(model.loadMoreCalls, 1)
            var field = findChild(page, "searchField")
            verify(!field.activeFocus)
            verify(Qt.colorEqual(field.color, "darkgray"))

            // A page still loading takes no second click.
            model.loadDone = false
            mouseClick(loadMore)
            compare(model.loadMoreCalls, 1)

            // The last page: the box goes.
            model.loadDone = true
            model.hasLoadMore = false
            verify(!loadMore.visible)
        }

        function test_networkLostDuringSearch() {
            var page = makePage()
            typeText(page, "clock")
            keyClick(Qt.Key_Return)
            var field = findChild(page, "searchField")
            verify(field.readOnly)
            network.networkAvailable = false
            verify(!field.readOnly)
            verify(Qt.colorEqual(field.color, "black"))
            verify(findChild(page, "noBooksNotice").visible)
            verify(findChild(page, "searchButton").enabled)
            compare(title(page), "")
        }

        function test_catalogueLinkOpensLibraryAddress() {
            var page = makePage()
            var link = findChild(page, "catalogueLink")
            verify(link.visible)
            compare(link.text, "Go to full library catalog")
            mouseClick(link)
            compare(ui.openedUrls, ["https://catalogue.hudson.example/"])
        }

        // ---- the advanced form: the filter panel ---------------------------------------------

        function openPanel(page) {
            mouseClick(findChild(page, "searchFilterButton"))
            var panel = findChild(page, "searchFilterPanel")
            verify(panel.visible)
            tryVerify(function() { return findChild(panel, "bookTypeEntry_Only E-Books").y > 0 }, root.eventWait)
            return panel
        }

        function test_filterPanelOpensInTheBar() {
            var page = makePage()
            var bar = findChild(page, "searchBar")
            compare(bar.height, 50)
            var panel = openPanel(page)
            verify(!findChild(page, "searchFilterButton").visible)
            compare(bar.height, panel.height + 30)
            verify(findChild(panel, "filterDivider").visible)
            verify(findChild(panel, "filterEntry_All Titles"))
            verify(findChild(panel, "filterEntry_Available Now"))
            verify(findChild(panel, "bookTypeEntry_Only Audiobooks"))
            compare(panel.currentFilterItem, "All Titles")
            compare(panel.currentBookTypeItem, "E-Books and Audiobooks")
            verify(findChild(findChild(panel, "filterEntry_All Titles"), "entryDot").visible)
            verify(!findChild(findChild(panel, "filterEntry_Available Now"), "entryDot").visible)
        }

        function test_filterChoice_data() {
            return [
                { tag: "filter, empty field", text: "", entry: "filterEntry_Available Now", filter: ["Available Now"], bookType: ["E-Books and Audiobooks"], searches: [] },
                { tag: "filter, with text", text: "tide", entry: "filterEntry_Available Now", filter: ["Available Now"], bookType: ["E-Books and Audiobooks"], searches: ["tide"] },
                { tag: "book type, empty field", text: "", entry: "bookTypeEntry_Only Audiobooks", filter: ["All Titles"], bookType: ["Only Audiobooks"], searches: [] },
                { tag: "book type, with text", text: "tide", entry: "bookTypeEntry_Only E-Books", filter: ["All Titles"], bookType: ["Only E-Books"], searches: ["tide"] },
                { tag: "the current filter again", text: "tide", entry: "filterEntry_All Titles", filter: ["All Titles"], bookType: ["E-Books and Audiobooks"], searches: [] },
            ]
        }

        function test_filterChoice(data) {
            var page = makePage()
            if (data.text !== "")
                typeText(page, data.text)
            var panel = openPanel(page)
            mouseClick(findChild(panel, data.entry))
            compare(model.searchFilter, data.filter)
            compare(model.searchBookTypeFilter, data.bookType)
            compare(model.searches, data.searches)
            compare(findChild(panel, data.entry).current, true)
        }

        function test_filterChangeSearchesSameTextAgain() {
            var page = makePage()
            typeText(page, "tide")
            keyClick(Qt.Key_Return)
            model.answer(3, 3, false)
            var button = findChild(page, "searchButton")
            verify(!button.enabled)
            var panel = openPanel(page)
            mouseClick(findChild(panel, "filterEntry_Available Now"))
            compare(model.searches, ["tide", "tide"])
            compare(title(page), "searching...")
            model.answer(1, 1, false)
            compare(title(page), "1 - 1 of 1 book(s)")
        }

        function test_filterChoiceOfflineKeepsChoice() {
            var page = makePage()
            var panel = openPanel(page)
            network.networkAvailable = false
            mouseClick(findChild(panel, "filterEntry_Available Now"))
            compare(ui.messages.length, 1)
            compare(panel.currentFilterItem, "All Titles")
            compare(model.searchFilter, ["All Titles"])
        }

        function test_tabChangeClosesPanelAndReturnFocuses() {
            var page = makePage()
            var panel = openPanel(page)
            ui.setCurrentTab(1)
            verify(!panel.visible)
            verify(findChild(page, "searchFilterButton").visible)
            compare(findChild(page, "searchBar").height, 50)
            var field = findChild(page, "searchField")
            verify(!field.activeFocus)
            ui.setCurrentTab(2)
            verify(field.activeFocus)
        }
    }
}
