import QtQuick
import QtQml.Models

// The root of the main window: the tab bar over a strip of the five tab pages.
Rectangle {
    id: appWindow
    objectName: "appWindow"
    width: 1280
    height: 700
    color: "#dadcd1"

    // Pages are chosen by the untranslated tab names, so a translation cannot send a tab to the
    // wrong page.
    function pageIndex(tabName) {
        switch (tabName) {
        case "Featured": return 0
        case "Browse": return 1
        case "Search": return 2
        case "MyBooks": return 3
        case "EBook": return 4
        }
        return 0
    }

    // The pages shown so far, one bit per page index; the Featured page shows first.
    property int shownPages: 1

    function showCurrentTab() {
        var index = pageIndex(appWindowTabBar.currentTab.tabName)
        shownPages |= 1 << index
        mainView.currentIndex = index
        ui.setCurrentTab(index, appWindowTabBar.currentTabText)
    }

    function pageShown(index) {
        return (shownPages & (1 << index)) !== 0
    }

    AppWindowTabBar {
        id: appWindowTabBar
        objectName: "appWindowTabBar"
        // The bar's shadow lies over the page below it.
        z: 1
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        onCurrentTabTextChanged: appWindow.showCurrentTab()
    }

    // The pages of later screens take the places of these empty ones. Browse and Search are
    // built when first shown: the window comes up sooner, and a tab never opened costs nothing;
    // once built, a page stays. My Books is built at once: it reloads the patron's lists and
    // brings itself to the front when a book is borrowed from another tab.
    ObjectModel {
        id: mainViewModel
        ChannelsTab {
            objectName: "featuredPage"
            width: mainView.width
            height: mainView.height
        }
        Loader {
            width: mainView.width
            height: mainView.height
            active: appWindow.pageShown(1)
            sourceComponent: CategoriesTab2 { objectName: "browsePage" }
        }
        Loader {
            width: mainView.width
            height: mainView.height
            active: appWindow.pageShown(2)
            sourceComponent: SearchTab { objectName: "searchPage" }
        }
        Item {
            objectName: "myBooksTabPage"
            width: mainView.width
            height: mainView.height
            MyBooksTab {
                objectName: "myBooksStack"
                anchors.fill: parent
                anchors.topMargin: 5
            }
        }
        EBookTab {
            objectName: "eBookPage"
            hasFocus: mainView.currentIndex === 4
            width: mainView.width
            height: mainView.height
        }
    }

    ListView {
        id: mainView
        objectName: "mainView"
        anchors.top: appWindowTabBar.top
        anchors.topMargin: appWindowTabBar.height - appWindowTabBar.shadowHeight
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        orientation: ListView.Horizontal
        interactive: false
        snapMode: ListView.SnapOneItem
        boundsBehavior: Flickable.StopAtBounds
        flickDeceleration: 5000
        highlightFollowsCurrentItem: true
        highlightMoveDuration: 10
        highlightRangeMode: ListView.StrictlyEnforceRange
        clip: false
        model: mainViewModel
    }

    Component.onCompleted: {
        showCurrentTab()
        digitalLibrary.rootCategory.saveAdvancedFilter()
        digitalLibrary.myBooks.loanedDocuments.markCheckForExpiredBooks()
    }
}
