import QtQuick

// The search page: a search field with its filters over the results, which come a page at a
// time.
Rectangle {
    id: page

    readonly property var model: digitalLibrary.searchEngine
    property bool filterPanelOpen: false
    property bool searchEnabled: true
    property bool loadMoreVisible: page.model.hasLoadMore
    // Decided once: the library's address does not change while the page lives.
    property string catalogueUrl: ""
    // A query of this page is under way.
    property bool searching: false

    color: "transparent"

    Component.onCompleted: catalogueUrl = digitalLibrary.libraryUrl

    function offline() {
        if (ui.isNetworkAvailable())
            return false
        ui.showMessage(qsTr("Network Error!"), qsTr("You are currently offline. Please try this feature again when you are online."))
        return true
    }

    function setSearchEnabled(enabled) {
        searchEnabled = enabled
    }

    function runSearch() {
        if (offline())
            return
        results.titleText = qsTr("searching...")
        results.ageRestrictionAlertVisible = false
        setSearchEnabled(false)
        searchField.readOnly = true
        searchField.color = "darkgray"
        searching = true
        model.search(searchField.text)
        // Emptying the earlier rows retitles the list while the query is still out.
        if (searching)
            results.titleText = qsTr("searching...")
    }

    // The title, the notice and the "Load More" box after a search or a lost network.
    function showOutcome(enableSearchWhenEmpty) {
        var n = model.count()
        if (n === 0) {
            results.ageRestrictionAlertVisible = true
            results.titleText = ""
            if (enableSearchWhenEmpty)
                setSearchEnabled(true)
        } else {
            results.ageRestrictionAlertVisible = false
            results.totalAvailableBooks = model.totalNumberOfResults()
            results.titleText = "1 - " + n + " of " + model.totalNumberOfResults() + qsTr(" book(s)")
        }
        if (n <= 0)
            loadMoreVisible = false
        else if (n >= 25 && model.hasLoadMore)
            loadMoreVisible = true
    }

    function openFilterPanel() {
        filterPanel.currentFilterItem = model.searchFilter.length > 0 ? model.searchFilter[0] : ""
        filterPanel.currentBookTypeItem = model.searchBookTypeFilter.length > 0 ? model.searchBookTypeFilter[0] : ""
        filterPanelOpen = true
    }

    function filterChosen() {
        setSearchEnabled(true)
        if (searchField.text !== "")
            runSearch()
    }

    // A second Return while the query is out would only repeat it.
    Keys.onReturnPressed: if (!searching) runSearch()
    Keys.onEnterPressed: if (!searching) runSearch()

    Connections {
        target: page.model
        function onSearchDone() {
            page.searching = false
            // Only the page in view takes the keyboard: a search ending behind another tab
            // leaves that tab's focus alone.
            if (ui.currentTabIndex === 2 && !searchField.activeFocus)
                searchField.forceActiveFocus()
            searchField.readOnly = false
            searchField.color = "black"
            page.showOutcome(false)
        }
        function onHasLoadMoreChanged() { page.loadMoreVisible = page.model.hasLoadMore }
    }

    Connections {
        target: network
        function onNetworkNotAvailable() {
            page.searching = false
            searchField.readOnly = false
            searchField.color = "black"
            page.showOutcome(true)
        }
    }

    Connections {
        target: ui
        function onCurrentTabChanged() {
            if (ui.currentTabIndex === 2) {
                searchField.forceActiveFocus()
            } else {
                page.filterPanelOpen = false
            }
        }
    }

    Rectangle {
        id: searchBar
        objectName: "searchBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: page.filterPanelOpen ? filterPanel.height + 30 : 50
        color: "white"

        Row {
            anchors.centerIn: parent
            spacing: 10

            Rectangle {
                objectName: "searchFieldBox"
                anchors.verticalCenter: parent.verticalCenter
                width: searchBar.width * 0.45
                height: 30
                radius: 15
                color: "lightgray"

                TextInput {
                    id: searchField
                    objectName: "searchField"
                    anchors { fill: parent; leftMargin: parent.radius; rightMargin: parent.radius; topMargin: 3 }
                    font.pixelSize: veryLargeFontSize
                    color: "black"
                    selectByMouse: true
                    clip: true
                    onTextEdited: page.setSearchEnabled(true)
                }
            }

            Button {
                objectName: "searchButton"
                anchors.verticalCenter: parent.verticalCenter
                width: 100
                height: 30
                radius: 15
                buttonText: qsTr("search")
                enabled: page.searchEnabled
                opacity: page.searchEnabled ? 1 : 0.5
                onButtonClicked: page.runSearch()
            }

            Item {
                width: 30
                height: 30
            }

            Button {
                objectName: "searchFilterButton"
                anchors.verticalCenter: parent.verticalCenter
                visible: !page.filterPanelOpen
                width: 100
                height: 30
                radius: 15
                buttonText: qsTr("Filter")
                onButtonClicked: page.openFilterPanel()
            }

            AdvanceSearch {
                id: filterPanel
                objectName: "searchFilterPanel"
                anchors.verticalCenter: parent.verticalCenter
                visible: page.filterPanelOpen
                searchFilterModel: page.model.availableSearchFilters
                searchBookTypeModel: page.model.availableSearchBookTypeFilters
                showDeviderVertiFlag: page.model.audioBooksEnabled
                onCurrentFilterItemChanged: {
                    if (!page.filterPanelOpen || currentFilterItem === ""
                            || page.model.searchFilter.indexOf(currentFilterItem) === 0)
                        return
                    page.model.searchFilter = [currentFilterItem]
                    page.filterChosen()
                }
                onCurrentBookTypeItemChanged: {
                    if (!page.filterPanelOpen || currentBookTypeItem === ""
                            || page.model.searchBookTypeFilter.indexOf(currentBookTypeItem) === 0)
                        return
                    page.model.searchBookTypeFilter = [currentBookTypeItem]
                    page.filterChosen()
                }
            }
        }
    }

    Rectangle {
        id: shadowBand
        anchors { left: parent.left; right: parent.right; top: searchBar.bottom }
        height: 10
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(0.25, 0.25, 0.25, 1) }
            GradientStop { position: 1.0; color: "transparent" }
        }
    }

    VerticalBookListView {
        id: results
        objectName: "searchResults"
        anchors { left: parent.left; leftMargin: 20; right: scrollBar.left; rightMargin: 20 }
        anchors { top: shadowBand.bottom; topMargin: 10 }
        anchors.bottom: loadMoreBox.visible ? loadMoreBox.top : catalogueLink.top
        anchors.bottomMargin: 20
        model: page.model
        hasLoadMore: page.model.hasLoadMore
        onSortByMenuClosed: {
            if ((searchField.text === "" && !searchField.activeFocus)
                    || (page.searchEnabled && searchField.text !== ""))
                searchField.forceActiveFocus()
        }
    }

    ScrollBar {
        id: scrollBar
        objectName: "searchScrollBar"
        anchors { right: parent.right; top: parent.top; topMargin: 50; bottom: parent.bottom }
        flickableItem: results.scrollArea
        stepSize: smallBookCoverHeight + 10
    }

    Rectangle {
        id: loadMoreBox
        objectName: "loadMoreBox"
        visible: page.loadMoreVisible
        width: 150
        height: 40
        anchors { horizontalCenter: parent.horizontalCenter; bottom: catalogueLink.top; bottomMargin: 10 }
        color: "white"
        border.width: 1
        border.color: "grey"
        radius: 6

        Text {
            anchors.centerIn: parent
            text: qsTr("Load More")
            font.pixelSize: veryLargeFontSize
            font.bold: true
            color: "#467fbe"
        }

        MouseArea {
            id: loadMoreArea
            anchors.fill: parent
            hoverEnabled: true
            onEntered: ui.setCursor(loadMoreArea, "PointingHandCursor")
            onExited: ui.setCursor(loadMoreArea, "ArrowCursor")
            onClicked: {
                if (!page.model.loadDone || page.offline())
                    return
                searchField.focus = false
                searchField.color = "darkgray"
                page.model.loadMore()
            }
        }
    }

    Text {
        id: catalogueLink
        objectName: "catalogueLink"
        visible: page.catalogueUrl !== ""
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 10 }
        text: qsTr("Go to full library catalog")
        font.pixelSize: 18
        font.bold: true
        font.underline: true
        color: linkArea.pressed ? "#333333" : "#666666"

        MouseArea {
            id: linkArea
            anchors.fill: parent
            hoverEnabled: true
            onEntered: ui.setCursor(linkArea, "PointingHandCursor")
            onExited: ui.setCursor(linkArea, "ArrowCursor")
            // Through the program's one link opener, which opens web and mail addresses only.
            onClicked: ui.openUrl(page.catalogueUrl)
        }
    }
}
