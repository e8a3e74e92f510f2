import QtQuick
import com.vellox.ui 1.0

// The framed list of a list page: one row per book, the count in the title, a "Sort by" box.
Rectangle {
    id: listView

    property string titleText
    property bool ageRestrictionAlertVisible: false
    property int totalAvailableBooks: 0
    property var model: null
    property bool hasLoadMore: false
    property real footerHeight: 100
    property bool showActionButton: true
    property Item scrollArea: list
    property bool sortingControlVisible
    property bool settingUpSort: false
    property bool revertingSort: false

    signal sortByMenuClosed()

    width: 480
    height: 500
    color: "transparent"

    function updateTitle() {
        titleText = list.count > 0 ? "1 - " + list.count + " of " + totalAvailableBooks + qsTr(" book(s)") : ""
    }
    function updateBusy() {
        busyIndicator.visible = network.networkAvailable && model !== null && model.state === 1
    }
    // The list takes in the model's changes at once: left to its next frame, it would put back
    // the position it had before them, over the moves made here.
    function nudgeList() {
        // Moving the list and back makes the scroll bar recompute its range.
        list.forceLayout()
        var y = list.contentY
        list.contentY = y - 5
        list.contentY = y
    }
    function scrollToTop() {
        list.forceLayout()
        list.contentY = list.originY + 5
        list.contentY = list.originY
    }

    onTotalAvailableBooksChanged: if (list.count > 0) updateTitle()

    onModelChanged: {
        if (!model)
            return
        hasLoadMore = model.hasLoadMore
        sortingControlVisible = model.sortingEnabled
        settingUpSort = true
        sortBox.items = model.sortOptions
        sortBox.currentIndex = model.sortOption
        settingUpSort = false
        updateBusy()
    }

    Component.onDestruction: {
        if (model)
            model.sortOption = 0
    }

    Connections {
        target: listView.model
        ignoreUnknownSignals: true
        function onHasLoadMoreChanged() {
            listView.hasLoadMore = listView.model.hasLoadMore
            listView.nudgeList()
        }
        function onStateChanged() { listView.updateBusy() }
    }

    Connections {
        target: network
        function onNetworkNotAvailable() { busyIndicator.visible = false }
    }

    BorderImage {
        objectName: "listShadow"
        width: parent.width + 10
        height: parent.height + 10
        source: "qrc:///Images/shadow.png"
        border { left: 13; top: 13; right: 10; bottom: 10 }
    }

    Rectangle {
        id: frame
        anchors.fill: parent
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
                anchors.right: sortControl.visible ? sortControl.left : parent.right
                anchors.rightMargin: 10
                text: listView.titleText
                font.pixelSize: veryLargeFontSize
                font.bold: true
                color: "#666666"
                elide: Text.ElideMiddle
            }

            Row {
                id: sortControl
                objectName: "sortControl"
                visible: listView.sortingControlVisible
                anchors { right: parent.right; rightMargin: 25 - 1; verticalCenter: parent.verticalCenter }
                height: 35
                spacing: 5

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Sort by")
                    font.pixelSize: normalFontSize
                    font.bold: true
                    color: "#666666"
                }

                ComboBox {
                    id: sortBox
                    objectName: "sortBox"
                    anchors.verticalCenter: parent.verticalCenter
                    width: implicitWidth
                    height: Math.min(implicitHeight, 30)
                    fontPixelSize: normalFontSize
                    onMenuClosed: listView.sortByMenuClosed()
                    onCurrentIndexChanged: {
                        if (listView.settingUpSort || listView.revertingSort || !listView.model)
                            return
                        if (network.networkAvailable) {
                            listView.model.sortOption = currentIndex
                            return
                        }
                        ui.showMessage(qsTr("Network Error!"), qsTr("You are currently offline. Please try this feature again when you are online."))
                        // The order in force stays on the box.
                        listView.revertingSort = true
                        currentIndex = listView.model.sortOption
                        listView.revertingSort = false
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
            footer: Item { width: 1; height: listView.footerHeight }
            onCountChanged: {
                listView.updateTitle()
                listView.scrollToTop()
            }
            onModelChanged: if (model) model.load()

            delegate: VerticalBookListViewItem {
                objectName: "bookRow_" + model.bookID
                width: list.width
                height: model.isBookFiltered ? 0 : smallBookCoverHeight + 10
                visible: !model.isBookFiltered
                itemBookId: model.bookID
                itemBookTitle: model.bookTitle
                itemBookAuthor: model.bookAuthor
                itemBookRating: model.bookRating
                itemBookFormat: model.bookFormat
                itemBookYear: model.bookPublishedYear
                itemBookStatus: listView.showActionButton ? model.bookStatus : ""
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

    Item {
        objectName: "noBooksNotice"
        visible: listView.ageRestrictionAlertVisible
        width: 350
        height: 300
        anchors.centerIn: parent

        Column {
            width: parent.width
            spacing: 20
            Text {
                width: parent.width
                text: qsTr("Sorry, no books were found.")
                font.pixelSize: veryLargeFontSize
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                width: parent.width
                text: qsTr("You might want to try a different search term.")
                font.pixelSize: normalFontSize
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }

    HourGlass {
        id: busyIndicator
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
        visible: false
    }
}
