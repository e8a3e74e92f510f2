import QtQuick
import com.vellox.ui 1.0

// The framed list of the patron's loans: a row per loan with its days left and the buttons to
// read, transfer or return it.
Rectangle {
    id: listView

    property string title
    property var model: null
    property bool hasLoadMore: false
    property real footerHeight: 55
    property bool showActionButton: true
    property Item scrollArea: list
    property bool settingUpSort: false
    property bool revertingSort: false

    width: 480
    height: 500
    color: "transparent"

    onModelChanged: {
        if (!model)
            return
        hasLoadMore = model.hasLoadMore
        settingUpSort = true
        sortBox.items = model.sortOptions
        sortBox.currentIndex = model.sortOption
        filterBox.items = model.filterOptions
        settingUpSort = false
    }

    Component.onDestruction: {
        if (model)
            model.sortOption = 0
    }

    Connections {
        target: listView.model
        ignoreUnknownSignals: true
        function onHasLoadMoreChanged() { listView.hasLoadMore = listView.model.hasLoadMore }
    }

    BorderImage {
        anchors.fill: frame
        anchors.rightMargin: -10
        anchors.bottomMargin: -10
        source: "qrc:///Images/shadow.png"
        border { left: 13; top: 13; right: 10; bottom: 10 }
    }

    Rectangle {
        id: frame
        anchors { fill: parent; margins: 5; rightMargin: 30 }
        color: "white"
        border.width: 1
        border.color: "grey"
        radius: 6

        Rectangle {
            id: titleBar
            objectName: "listTitleBar"
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 1 }
            height: 35
            radius: 6
            color: "#f0f0f0"

            Rectangle {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: parent.radius
                color: parent.color
            }

            Text {
                objectName: "listTitle"
                anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
                anchors.right: controls.left
                anchors.rightMargin: 10
                text: listView.title !== "" ? listView.title : list.count + qsTr(" book(s)")
                font.pixelSize: veryLargeFontSize
                font.bold: true
                color: "#666666"
                elide: Text.ElideMiddle
            }

            Row {
                id: controls
                anchors { right: parent.right; rightMargin: 20; top: parent.top; topMargin: 2 }
                height: 31
                spacing: 20

                Row {
                    objectName: "filterControl"
                    visible: listView.model !== null && listView.model.filteringEnabled === true
                    height: parent.height
                    spacing: 5
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("filter by")
                        font.pixelSize: largeFontSize
                        font.bold: true
                        color: "#666666"
                    }
                    FilterBox {
                        id: filterBox
                        anchors.verticalCenter: parent.verticalCenter
                        width: implicitWidth
                        height: Math.min(implicitHeight, 30)
                        text: qsTr("Subcategories")
                        onCheckedItemsChanged: {
                            if (!listView.settingUpSort && listView.model)
                                listView.model.filter = checkedItems
                        }
                    }
                }

                Row {
                    objectName: "sortControl"
                    visible: listView.model !== null && listView.model.sortingEnabled === true
                    height: parent.height
                    spacing: 5
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Sort by")
                        font.pixelSize: largeFontSize
                        font.bold: true
                        color: "#666666"
                    }
                    ComboBox {
                        id: sortBox
                        objectName: "sortBox"
                        anchors.verticalCenter: parent.verticalCenter
                        width: implicitWidth
                        height: Math.min(implicitHeight, 30)
                        fontPixelSize: largeFontSize
                        onCurrentIndexChanged: {
                            if (listView.settingUpSort || listView.revertingSort || !listView.model)
                                return
                            if (network.networkAvailable) {
                                listView.model.sortOption = currentIndex
                                return
                            }
                            ui.showMessage(qsTr("Network Error!"), qsTr("You are currently offline. Please try this feature again when you are online."))
                            listView.revertingSort = true
                            currentIndex = listView.model.sortOption
                            listView.revertingSort = false
                        }
                    }
                }
            }
        }

        ListView {
            id: list
            objectName: "bookList"
            anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom; margins: 5 }
            clip: true
            spacing: 2
            boundsBehavior: Flickable.StopAtBounds
            model: listView.model
            onModelChanged: if (model) model.load()

            footer: Item {
                width: list.width
                height: listView.footerHeight
                LoadMoreBox {
                    objectName: "loadMoreBox"
                    anchors.centerIn: parent
                    visible: listView.hasLoadMore
                    onClicked: listView.model.loadMore()
                }
            }

            delegate: LoanedBooksListViewItem {
                objectName: "loanRow_" + model.bookID
                width: list.width
                height: model.isBookFiltered ? 0 : smallBookCoverHeight + 20
                visible: !model.isBookFiltered
                itemBookId: model.bookID
                itemBookCatalogId: model.catalogBookID !== undefined ? model.catalogBookID : ""
                itemBookTitle: model.bookTitle
                itemBookAuthor: model.bookAuthor
                itemBookRating: model.bookRating
                itemBookFormat: model.bookFormat
                itemBookYear: model.bookPublishedYear
                itemBookStatus: listView.showActionButton ? model.bookStatus : ""
                itemBookDaysLeft: model.bookDaysLeft
                itemBookExpired: model.hasBookExpired
                itemBookDownloaded: model.isBookDownloaded === true
            }
        }

        ListViewGradients {
            anchors.fill: list
            gradientColor1: "#ffffffff"
            gradientColor2: "#00ffffff"
            topGradientVisible: !list.atYBeginning
            bottomGradientVisible: !list.atYEnd
        }
    }

    HourGlass {
        objectName: "listBusy"
        // In the middle of an empty list; while rows are shown, smaller in the middle of the
        // title bar, never over a row.
        readonly property bool besideRows: list.count > 0
        width: besideRows ? 24 : 40
        height: width
        x: besideRows ? frame.x + titleBar.x + (titleBar.width - width) / 2
                      : (listView.width - width) / 2
        y: besideRows ? frame.y + titleBar.y + (titleBar.height - height) / 2
                      : (listView.height - height) / 2
        visible: listView.model !== null && listView.model.state === 1
    }
}
