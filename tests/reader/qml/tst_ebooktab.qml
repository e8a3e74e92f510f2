import QtQuick 2.15
import QtTest 1.2
import "qrc:/QML"

Item {
    id: root
    width: 1024
    height: 768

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
            tryCompare(tab, "backButtonRequired", false)
            tryVerify(function() { return findChild(tab, "eBookReader") === null }, 3000)
        }
    }
}
