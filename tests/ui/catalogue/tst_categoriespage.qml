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
        CategoriesPage3 { }
    }

    TestCase {
        name: "CategoriesPage"
        when: windowShown

        property var tree: digitalLibrary.rootCategory

        function init() {
            network.networkAvailable = true
            ui.clear()
            ui.setCurrentTab(1)
            tree.reset()
        }

        // A page over the root with two categories, one of them with sub-categories.
        function makeRootPage() {
            tree.addRow("Fiction", 2)
            tree.addRow("Poetry", 0)
            var page = createTemporaryObject(pageComponent, root, { width: root.width, height: root.height })
            page.model = tree
            tree.setLoaded(true)
            // The grid lays its tiles out at the next polish.
            tryVerify(function() {
                var tile = findChild(page, "categoryTile_Poetry")
                return tile !== null && tile.x > 0
            }, root.eventWait)
            return page
        }

        function recorder(page) {
            var seen = []
            page.backRequested.connect(function() { seen.push("back") })
            page.listAllRequest.connect(function() { seen.push("all") })
            page.listAllInSubCategoryRequest.connect(function(i) { seen.push("books " + i) })
            page.showSubCategoriesRequest.connect(function(i) { seen.push("sub " + i) })
            return seen
        }

        function test_busyUntilLoaded() {
            tree.addRow("Fiction", 2)
            var page = createTemporaryObject(pageComponent, root, { width: root.width, height: root.height })
            page.model = tree
            compare(tree.loadCalls, 1)
            verify(findChild(page, "categoryBusy").visible)
            verify(!findChild(page, "categoryTiles").visible)
            tree.setLoaded(true)
            verify(!findChild(page, "categoryBusy").visible)
            verify(findChild(page, "categoryTiles").visible)
            verify(findChild(page, "categoryFilterButton").visible)
        }

        function test_filterButtonNeedsTiles() {
            var page = createTemporaryObject(pageComponent, root, { width: root.width, height: root.height })
            page.model = tree
            tree.setLoaded(true)
            verify(!findChild(page, "categoryFilterButton").visible)
        }

        function test_rootTiles() {
            var page = makeRootPage()
            var seen = recorder(page)
            verify(!findChild(page, "categoryBackButton").visible)
            verify(!findChild(page, "showAllBooksTile").visible)
            compare(page.title, "")
            mouseClick(findChild(page, "categoryTile_Fiction"))
            mouseClick(findChild(page, "categoryTile_Poetry"))
            compare(seen, ["sub 0", "books 1"])
            // The second click of a double click opens nothing more.
            mouseDoubleClickSequence(findChild(page, "categoryTile_Poetry"))
            compare(seen, ["sub 0", "books 1", "books 1"])
        }

        function test_tileWaitsForItsAnswer() {
            var page = makeRootPage()
            var seen = recorder(page)
            var fiction = tree.subCategoryAt(0)
            fiction.setAnswerKnown(false)
            var tile = findChild(page, "categoryTile_Fiction")
            mouseClick(tile)
            compare(seen, [])
            verify(findChild(tile, "categoryTileBusy").visible)
            fiction.setAnswerKnown(true)
            compare(seen, ["sub 0"])
            verify(!findChild(tile, "categoryTileBusy").visible)
        }

        function test_subCategoryPage() {
            var fiction = tree.addRow("Fiction", 2)
            var page = createTemporaryObject(pageComponent, root, { width: root.width, height: root.height })
            page.model = fiction
            fiction.setLoaded(true)
            var seen = recorder(page)
            verify(page.showBackButton)
            compare(findChild(page, "categoryTitle").text, "Fiction")
            verify(!findChild(page, "categoryFilterButton").visible)
            var showAll = findChild(page, "showAllBooksTile")
            verify(showAll.visible)
            tryVerify(function() {
                // The third cell: the second row of two columns.
                var tile = findChild(page, "categoryTile_Fiction2")
                return tile !== null && tile.y > 0
            }, root.eventWait)
            mouseClick(showAll)
            mouseClick(findChild(page, "categoryTile_Fiction2"))
            mouseClick(findChild(page, "categoryBackButton"))
            compare(seen, ["all", "books 1", "back"])
        }

        function test_offlineTileShowsMessageOnly() {
            var page = makeRootPage()
            var seen = recorder(page)
            network.networkAvailable = false
            mouseClick(findChild(page, "categoryTile_Fiction"))
            compare(seen, [])
            compare(ui.messages, ["Network Error!|You are currently offline. Please try this feature again when you are online."])
        }

        function test_filterPanel() {
            var page = makeRootPage()
            var header = findChild(page, "categoryHeader")
            compare(header.height, 54)
            mouseClick(findChild(page, "categoryFilterButton"))
            var panel = findChild(page, "categoryFilterPanel")
            verify(panel.visible)
            tryVerify(function() { return findChild(panel, "bookTypeEntry_Only E-Books").y > 0 }, root.eventWait)
            verify(!findChild(page, "categoryFilterButton").visible)
            compare(header.height, panel.height + 30)
            verify(findChild(panel, "filterDivider").visible)
            compare(panel.currentFilterItem, "All Titles")

            mouseClick(findChild(panel, "filterEntry_Available Now"))
            compare(tree.filter, "Available Now")
            mouseClick(findChild(panel, "bookTypeEntry_Only E-Books"))
            compare(tree.bookTypeFilter, "Only E-Books")

            // Offline a choice is refused and the one in force stays.
            network.networkAvailable = false
            mouseClick(findChild(panel, "filterEntry_All Titles"))
            compare(ui.messages.length, 1)
            compare(tree.filter, "Available Now")
            compare(panel.currentFilterItem, "Available Now")
            network.networkAvailable = true

            // A tile click closes the panel.
            mouseClick(findChild(page, "categoryTile_Poetry"))
            verify(!panel.visible)
            compare(header.height, 54)
            verify(findChild(page, "categoryFilterButton").visible)
        }

        function test_tabChangeClosesFilterPanel() {
            var page = makeRootPage()
            mouseClick(findChild(page, "categoryFilterButton"))
            var panel = findChild(page, "categoryFilterPanel")
            verify(panel.visible)
            ui.setCurrentTab(2)
            verify(!panel.visible)
            verify(findChild(page, "categoryFilterButton").visible)
            compare(findChild(page, "categoryHeader").height, 54)
        }
    }
}
