import QtQuick
import com.vellox.ui 1.0

// One level of the category tree as tiles. The root page also carries the catalogue's filter
// panel; a sub-category page has a "Back" button and a tile for all of its books.
Rectangle {
    id: page

    property var model: null
    property bool showBackButton: page.model !== null && !page.model.rootCategory
    property string title: page.model ? page.model.title : ""
    property bool filterPanelOpen: false
    readonly property int tileCount: tileRepeater.count

    signal backRequested()
    signal listAllRequest()
    signal listAllInSubCategoryRequest(int categoryIndex)
    signal showSubCategoriesRequest(int categoryIndex)

    color: "transparent"

    onModelChanged: if (model) model.load()

    // A white tile centred in its grid cell, lifted by a drop shadow that sinks while pressed.
    component CategoryTile: Item {
        id: cell
        signal clicked()
        default property alias content: face.data

        BorderImage {
            visible: !tileArea.pressed
            x: face.x
            y: face.y
            width: face.width + 5
            height: face.height + 5
            source: "qrc:///Images/shadow.png"
            border { left: 13; top: 13; right: 10; bottom: 10 }
        }

        Rectangle {
            id: face
            width: Math.max(cell.width - 17, 320)
            height: cell.height - 17
            x: (cell.width - width) / 2
            y: (cell.height - height) / 2 + (tileArea.pressed ? 5 : 0)
            radius: 5
            color: "white"
            Behavior on y { NumberAnimation { duration: 100 } }
        }

        MouseArea {
            id: tileArea
            anchors.fill: face
            hoverEnabled: true
            onEntered: ui.setCursor(tileArea, "PointingHandCursor")
            onExited: ui.setCursor(tileArea, "ArrowCursor")
            onClicked: cell.clicked()
            // Taken here so that the second click of a double click opens nothing more.
            onDoubleClicked: {}
        }
    }

    function offline() {
        if (ui.isNetworkAvailable())
            return false
        ui.showMessage(qsTr("Network Error!"), qsTr("You are currently offline. Please try this feature again when you are online."))
        return true
    }

    function openFilterPanel() {
        var root = digitalLibrary.rootCategory
        filterPanel.currentFilterItem = root.filter
        filterPanel.currentBookTypeItem = root.bookTypeFilter
        filterPanelOpen = true
    }

    function closeFilterPanel() {
        filterPanelOpen = false
    }

    Connections {
        target: ui
        function onCurrentTabChanged() { page.closeFilterPanel() }
    }

    Item {
        id: header
        objectName: "categoryHeader"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        // The tab bar's shadow lies over the top of the page: the buttons sit below it.
        readonly property int shadowClearance: 10
        height: page.filterPanelOpen ? filterPanel.height + 30 : 44 + shadowClearance

        Button {
            id: backButton
            objectName: "categoryBackButton"
            visible: page.showBackButton
            x: 35
            y: 5 + header.shadowClearance
            width: 80
            height: 34
            buttonText: qsTr("Back")
            onButtonClicked: page.backRequested()
        }

        Text {
            objectName: "categoryTitle"
            visible: page.showBackButton
            anchors { left: backButton.right; leftMargin: 20; verticalCenter: backButton.verticalCenter }
            anchors.right: parent.right
            anchors.rightMargin: 20
            text: page.title
            textFormat: Text.PlainText
            font.pixelSize: massiveFontSize
            color: "#666666"
            elide: Text.ElideRight
        }

        Button {
            objectName: "categoryFilterButton"
            visible: page.model !== null && page.model.rootCategory && page.tileCount > 0
                     && !page.filterPanelOpen
            anchors { top: parent.top; topMargin: 8 + header.shadowClearance; right: parent.right; rightMargin: 50 }
            width: 100
            height: 30
            radius: 15
            buttonText: qsTr("Filter")
            onButtonClicked: page.openFilterPanel()
        }

        AdvanceSearch {
            id: filterPanel
            objectName: "categoryFilterPanel"
            visible: page.filterPanelOpen
            anchors { right: parent.right; rightMargin: 50; verticalCenter: parent.verticalCenter }
            searchFilterModel: page.filterPanelOpen ? digitalLibrary.rootCategory.availableFilters : []
            searchBookTypeModel: page.filterPanelOpen ? digitalLibrary.rootCategory.availableBookTypeFilters : []
            showDeviderVertiFlag: digitalLibrary.rootCategory.audioBooksEnabled
            onCurrentFilterItemChanged: {
                if (page.filterPanelOpen && currentFilterItem !== digitalLibrary.rootCategory.filter)
                    digitalLibrary.rootCategory.filter = currentFilterItem
            }
            onCurrentBookTypeItemChanged: {
                if (page.filterPanelOpen && currentBookTypeItem !== digitalLibrary.rootCategory.bookTypeFilter)
                    digitalLibrary.rootCategory.bookTypeFilter = currentBookTypeItem
            }
        }
    }

    Flickable {
        id: tiles
        objectName: "categoryTiles"
        anchors { left: parent.left; leftMargin: 25; right: scrollBar.left; rightMargin: 40 }
        anchors { top: header.bottom; topMargin: 16; bottom: parent.bottom }
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        visible: page.model !== null && page.model.isSubCategoriesLoaded
        contentWidth: width
        contentHeight: grid.height + 68
        onContentYChanged: if (contentY <= 1 && contentY !== 0) contentY = 0

        readonly property int columns: Math.max(1, Math.floor(width / 385))
        readonly property real cellWidth: width / columns
        readonly property real cellHeight: mediumBookCoverHeight + 46

        Grid {
            id: grid
            columns: tiles.columns

            CategoryTile {
                objectName: "showAllBooksTile"
                visible: page.showBackButton
                width: tiles.cellWidth
                height: tiles.cellHeight
                onClicked: {
                    if (!page.offline())
                        page.listAllRequest()
                }

                Text {
                    anchors.fill: parent
                    anchors.margins: 20
                    text: qsTr("Show All Books")
                    font.pixelSize: veryLargeFontSize
                    color: "#666666"
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }

            Repeater {
                id: tileRepeater
                model: page.model

                delegate: CategoryTile {
                    id: tile
                    objectName: "categoryTile_" + model.categoryTitle
                    width: tiles.cellWidth
                    height: tiles.cellHeight
                    // Whether the category opens its sub-categories or its books is known only
                    // once the service has answered; a click before that waits for the answer.
                    readonly property var category: page.model ? page.model.subCategoryAt(index) : null
                    readonly property bool answerKnown: category !== null && category.hasSubCategoriesKnown
                    property bool clickPending: false

                    function open() {
                        clickPending = false
                        if (category.hasSubCategories)
                            page.showSubCategoriesRequest(index)
                        else
                            page.listAllInSubCategoryRequest(index)
                    }

                    // A page already left behind acts no more.
                    onAnswerKnownChanged: if (answerKnown && clickPending && page.enabled) open()
                    onClicked: {
                        if (page.offline())
                            return
                        page.closeFilterPanel()
                        if (answerKnown)
                            open()
                        else
                            clickPending = true
                    }

                    Image {
                        id: pile
                        anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
                        width: 116
                        height: 120
                        sourceSize.width: 116
                        sourceSize.height: 120
                        source: "qrc:///Images/pcmac_pile_of_books.png"

                        Rectangle {
                            x: 0
                            y: 0
                            width: 84
                            height: 120
                            color: "transparent"
                            border.width: 1
                            border.color: "#DCDCDC"

                            BookCoverItem {
                                objectName: "categoryCover"
                                anchors.fill: parent
                                anchors.margins: 1
                                bookIdentifier: model.keyDocumentID
                                bookCoverSize: "medium"
                            }
                        }
                    }

                    HourGlass {
                        objectName: "categoryTileBusy"
                        anchors.centerIn: pile
                        visible: tile.clickPending
                    }

                    Text {
                        objectName: "categoryTileTitle"
                        anchors { left: pile.right; leftMargin: 16; right: parent.right; rightMargin: 20 }
                        anchors.verticalCenter: parent.verticalCenter
                        text: model.categoryTitle
                        textFormat: Text.PlainText
                        font.pixelSize: veryLargeFontSize
                        color: "#666666"
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        maximumLineCount: 4
                    }
                }
            }
        }
    }

    HourGlass {
        objectName: "categoryBusy"
        anchors.centerIn: tiles
        visible: !tiles.visible
    }

    ListViewGradients {
        anchors { left: parent.left; right: scrollBar.left; top: tiles.top; bottom: tiles.bottom }
        topGradientVisible: tiles.visible && !tiles.atYBeginning
        bottomGradientVisible: tiles.visible && !tiles.atYEnd
    }

    NativeScrollBar {
        id: scrollBar
        objectName: "categoryScrollBar"
        anchors { right: parent.right; top: header.bottom; bottom: parent.bottom }
        width: implicitWidth
        visible: tiles.visible && tiles.contentHeight > height
        value: tiles.visibleArea.yPosition * tiles.contentHeight
        minimum: tiles.visibleArea.heightRatio
        maximum: (1 - tiles.visibleArea.heightRatio) * tiles.contentHeight > 1
                 ? (1 - tiles.visibleArea.heightRatio) * tiles.contentHeight : 0
        pageSize: tiles.height
        stepSize: tiles.cellHeight
        onScrollRequest: function(v) { tiles.contentY = v }
    }
}
