import QtQuick
import com.vellox.ui 1.0

// The paged shelf: a title bar and one page of medium covers at a time, with arrows.
Rectangle {
    id: shelf

    property string title
    property var model: null

    signal listAllRequest()

    width: 800
    height: mediumBookCoverHeight + 68
    color: "white"
    radius: 6

    function totalSize() {
        if (!model)
            return 0
        return typeof model.size === "function" ? model.size() : model.size
    }
    function loadedSize() {
        if (!model)
            return 0
        return typeof model.loadedSize === "function" ? model.loadedSize() : model.count()
    }
    // The page on show; kept across the resets that come with more books.
    property int currentPage: 0

    function updateArrows() {
        rightArrow.visible = currentPage < pageModelItem.pageCount - 1
        leftArrow.visible = currentPage > 0 && pageModelItem.pageCount > 0
    }
    function updateBusy() {
        busyIndicator.visible = network.networkAvailable && model !== null && model.state === 1
    }
    function showPage(page) {
        currentPage = Math.max(0, Math.min(page, pageModelItem.pageCount - 1))
        if (pageList.count > 0)
            pageList.currentIndex = currentPage
        updateArrows()
    }
    function nextPage() {
        showPage(currentPage + 1)
        if (!rightArrow.visible && model && model.hasLoadMore)
            model.loadMore()
    }
    function previousPage() {
        showPage(currentPage - 1)
    }

    onModelChanged: {
        totalText.text = totalSize() + qsTr(" book(s)")
        if (model) {
            pageModelItem.maxItems = loadedSize()
            model.load()
        }
        updateBusy()
    }

    Connections {
        target: shelf.model
        ignoreUnknownSignals: true
        function onStateChanged() { shelf.updateBusy() }
        function onSizeChanged() {
            pageModelItem.maxItems = shelf.loadedSize()
            totalText.text = shelf.totalSize() + qsTr(" book(s)")
        }
    }

    Connections {
        target: ui
        function onNetworkStatusChanged() {
            if (network.networkAvailable && shelf.model)
                shelf.model.load()
            shelf.updateBusy()
        }
    }

    PageModelItem {
        id: pageModelItem
        objectName: "shelfPageModel"
        sourceModel: shelf.model
        pageSize: pageList.width
        itemSize: mediumBookCoverWidth
        minimumSpacing: 25
        onPageCountChanged: {
            shelf.updateArrows()
            // The list takes the new pages after this signal: show the same page again then.
            Qt.callLater(shelf.showPage, shelf.currentPage)
        }
    }

    Rectangle {
        id: titleBar
        objectName: "shelfTitleBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 35
        radius: 6
        color: "#f0f0f0"

        // Square off the lower corners: only the top ones are curved.
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.radius
            color: parent.color
        }

        Text {
            objectName: "shelfTitle"
            anchors { left: parent.left; leftMargin: 20; right: totalText.left; rightMargin: 20; verticalCenter: parent.verticalCenter }
            text: shelf.title
            textFormat: Text.PlainText
            font.pixelSize: largeFontSize
            font.bold: true
            color: "#666666"
            maximumLineCount: 1
            elide: Text.ElideRight
        }

        Text {
            id: totalText
            objectName: "shelfTotal"
            anchors { right: listAll.left; rightMargin: 20; verticalCenter: parent.verticalCenter }
            font.pixelSize: largeFontSize
            font.bold: true
            color: "#666666"
        }

        ListAllButton {
            id: listAll
            objectName: "shelfListAll"
            anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
            onClicked: shelf.listAllRequest()
        }
    }

    Image {
        id: leftArrow
        objectName: "shelfLeftArrow"
        visible: false
        anchors { left: parent.left; leftMargin: 20; verticalCenter: pageList.verticalCenter }
        source: leftArea.pressed ? "../Images/pc_arrow_dark_left.png" : "../Images/kiosk_scroll_arrow_left.png"
        MouseArea {
            id: leftArea
            anchors.fill: parent
            hoverEnabled: true
            onEntered: ui.setCursor(leftArea, "PointingHandCursor")
            onExited: ui.setCursor(leftArea, "ArrowCursor")
            onClicked: shelf.previousPage()
        }
    }

    Image {
        id: rightArrow
        objectName: "shelfRightArrow"
        visible: false
        anchors { right: parent.right; rightMargin: 20; verticalCenter: pageList.verticalCenter }
        source: rightArea.pressed ? "../Images/pc_arrow_dark_right.png" : "../Images/kiosk_scroll_arrow_right.png"
        MouseArea {
            id: rightArea
            anchors.fill: parent
            hoverEnabled: true
            onEntered: ui.setCursor(rightArea, "PointingHandCursor")
            onExited: ui.setCursor(rightArea, "ArrowCursor")
            onClicked: shelf.nextPage()
        }
    }

    ListView {
        id: pageList
        objectName: "shelfPageList"
        anchors {
            top: titleBar.bottom; topMargin: 15
            bottom: parent.bottom; bottomMargin: 10
            left: parent.left; leftMargin: 20 + 20 + 20
            right: parent.right; rightMargin: 20 + 20 + 20
        }
        clip: true
        orientation: ListView.Horizontal
        model: pageModelItem.pageModel
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 240
        boundsBehavior: Flickable.StopAtBounds
        onCurrentIndexChanged: {
            if (currentIndex >= 0)
                shelf.currentPage = currentIndex
            shelf.updateArrows()
        }
        onModelChanged: shelf.updateArrows()

        delegate: ListView {
            id: page
            objectName: "shelfPage"
            width: pageList.width
            height: pageList.height
            orientation: ListView.Horizontal
            interactive: false
            model: pageModelItem.pageAt(index)
            spacing: pageModelItem.recommendedSpacing
            header: Item { width: pageModelItem.recommendedMargin; height: 1 }
            footer: Item { width: pageModelItem.recommendedMargin; height: 1 }
            delegate: BookLabel {
                objectName: "shelfBook_" + model.bookID
                bookCoverSize: "medium"
                bookId: model.bookID
                bookName: model.bookTitle
                bookAuthorName: model.bookAuthor
                bookFormatName: model.bookFormat
                showDetailsOnClick: true
            }
        }
    }

    HourGlass {
        id: busyIndicator
        objectName: "shelfBusy"
        anchors.centerIn: parent
        visible: false
    }
}
