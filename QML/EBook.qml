// The reading view of one book: the page in its flickable container, page turns by buttons,
// keys, wheel and drag, the chapter title, the seek bar and the page number.
import QtQuick 2.15
import com.vellox.ebook 1.0

Rectangle {
    id: eBookReader
    objectName: "eBookReader"
    width: 800
    height: 600
    color: "transparent"
    focus: true

    property string bookId: host ? host.eBookID : ""
    property string fileName: host ? host.eBookFileName : ""
    property bool hasFocus: false
    property var host: (typeof ui !== "undefined") ? ui : null
    property alias item: eBookItem
    property alias flickable: flickable
    readonly property var book: eBookItem.book
    readonly property bool isPdf: eBookItem.isPDF
    property string errorText: ""

    signal closeRequest()

    function setCursor(name) { if (host) host.setCursor(name) }
    function syncBookmarks() { if (host && bookId !== "") host.syncBookmarks(bookId, eBookItem) }

    function closeEBookRequest() {
        if (eBookItem.fileName === "")
            return
        syncBookmarks()
        eBookItem.fileName = ""
        bookId = ""
        closeRequest()
    }

    function turn(next) {
        if (next)
            book.nextPage()
        else
            book.previousPage()
    }

    function breached(next, val) {
        if (val <= (isPdf ? 0.05 : 0.25))
            return
        turn(next)
        if (isPdf)
            flickable.popContentGeometry()
        else
            flickable.resetContentGeometry()
        flickable.releaseMouse()
    }

    onHasFocusChanged: {
        if (hasFocus) {
            forceActiveFocus()
        } else {
            syncBookmarks()
            focus = false
        }
    }
    onBookIdChanged: if (bookId !== "" && host) host.invokeLoadBookmarks(bookId, eBookItem)

    Connections {
        target: eBookReader.book ? eBookReader.book.bookmarks : null
        function onModelEdited() { eBookReader.syncBookmarks() }
    }

    // The window closes the book before another opens and when its loan ends.
    Connections {
        target: eBookReader.host
        ignoreUnknownSignals: true
        function onCloseEBookRequest() { eBookReader.closeEBookRequest() }
    }

    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_W && (event.modifiers & Qt.ControlModifier)) {
            closeEBookRequest()
            if (host) host.markBookForReopen("")
        } else if (event.key === Qt.Key_Right || event.key === Qt.Key_Space
                   || event.key === Qt.Key_PageDown) {
            book.nextPage()
        } else if (event.key === Qt.Key_Left || event.key === Qt.Key_PageUp) {
            book.previousPage()
        } else if (event.key === Qt.Key_Home) {
            book.firstPage()
        } else if (event.key === Qt.Key_End) {
            book.lastPage()
        } else if (event.key === Qt.Key_Plus) {
            book.increaseFontSize()
        } else if (event.key === Qt.Key_Minus) {
            book.decreaseFontSize()
        } else if (event.key === Qt.Key_Escape) {
            book.searchEngine.clearSearch()
        } else {
            return
        }
        event.accepted = true
    }

    Rectangle { anchors.fill: parent; color: "white" }

    Item {
        id: pageArea
        objectName: "pageArea"
        anchors { fill: parent; leftMargin: 30; rightMargin: 30; topMargin: 60; bottomMargin: 35 }

        EBookFlickableItem {
            id: flickable
            objectName: "flickable"
            anchors { fill: parent; rightMargin: 10; bottomMargin: 10 }
            allowedPanDirection: eBookReader.isPdf ? EBookFlickableItem.HorizontalAndVertical_PanDirection
                                                   : EBookFlickableItem.Horizontal_PanDirection
            content: EBookItem {
                id: eBookItem
                objectName: "eBookItem"
                fileName: eBookReader.fileName
                width: flickable.contentWidth
                height: flickable.contentHeight
                onLoadError: eBookReader.errorText = qsTr("The book could not be opened.")
                onError: function(errorMessage) { eBookReader.errorText = errorMessage }
            }
            onWheelUp: function(pos, control) {
                if (eBookReader.isPdf && control) zoomInAt(pos); else eBookReader.book.previousPage()
            }
            onWheelDown: function(pos, control) {
                if (eBookReader.isPdf && control) zoomOutAt(pos); else eBookReader.book.nextPage()
            }
            onLeftBorderBreached: function(val) { eBookReader.breached(false, val) }
            onRightBorderBreached: function(val) { eBookReader.breached(true, val) }
            onMouseDown: if (eBookReader.isPdf) pushContentGeometry()
            onMouseUp: if (!eBookReader.isPdf) resetContentGeometry()
        }

        Rectangle {
            objectName: "horizontalScrollBar"
            visible: flickable.visibleWidth < 1
            color: "black"
            radius: 4
            y: flickable.height + 4
            height: 8
            x: flickable.visibleX * flickable.width
            width: flickable.visibleWidth * flickable.width
        }
        Rectangle {
            objectName: "verticalScrollBar"
            visible: flickable.visibleHeight < 1
            color: "black"
            radius: 4
            x: flickable.width + 4
            width: 8
            y: flickable.visibleY * flickable.height
            height: flickable.visibleHeight * flickable.height
        }

        Text {
            objectName: "errorText"
            anchors.centerIn: parent
            width: parent.width * 0.8
            visible: eBookReader.errorText !== "" && eBookItem.fileName === ""
            text: eBookReader.errorText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: "gray"
            font.pixelSize: 18
        }
    }

    TextButton {
        id: closeButton
        objectName: "closeButton"
        x: 20
        anchors.verticalCenter: buttonRow.verticalCenter
        width: 60
        label: "close"
        onClicked: {
            eBookReader.closeEBookRequest()
            if (eBookReader.host) eBookReader.host.markBookForReopen("")
        }
    }

    Text {
        objectName: "chapterTitle"
        anchors { left: closeButton.right; leftMargin: 10; right: buttonRow.left; rightMargin: 10
                  verticalCenter: buttonRow.verticalCenter }
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        font.bold: true
        font.pixelSize: 20
        text: eBookReader.book && eBookReader.book.loadState === 2
              ? eBookReader.book.chapterAt(eBookReader.book.location) : ""
    }

    TextButton {
        objectName: "previousArrow"
        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
        width: 26
        height: 60
        label: "\u2039"
        onClicked: eBookReader.book.previousPage()
    }
    TextButton {
        objectName: "nextArrow"
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        width: 26
        height: 60
        label: "\u203a"
        onClicked: eBookReader.book.nextPage()
    }

    Row {
        id: buttonRow
        objectName: "buttonRow"
        anchors { top: parent.top; topMargin: 20; right: parent.right; rightMargin: 20 }
        spacing: 10
        TextButton {
            objectName: "smallerButton"
            label: "A-"
            onClicked: if (eBookReader.isPdf) flickable.zoomOut(); else eBookReader.book.decreaseFontSize()
        }
        TextButton {
            objectName: "biggerButton"
            label: "A+"
            onClicked: if (eBookReader.isPdf) flickable.zoomIn(); else eBookReader.book.increaseFontSize()
        }
    }

    Rectangle {
        id: progressBar
        objectName: "progressBar"
        width: parent.width * 0.8
        height: 5
        radius: 2.5
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 15 }
        border { width: 2; color: "black" }
        color: "grey"
        Rectangle {
            objectName: "readPart"
            color: "#313131"
            height: parent.height
            width: Math.max(0, handle.x - 2)
        }
        Rectangle {
            id: handle
            objectName: "handle"
            width: 20
            height: 20
            radius: 10
            color: "#58585A"
            border { width: 7; color: "lightgray" }
            anchors.verticalCenter: parent.verticalCenter
            x: (eBookReader.book ? eBookReader.book.readingPosition : 0) * progressBar.width - 10
        }
        MouseArea {
            objectName: "seekArea"
            anchors { fill: parent; margins: -15 }
            onPressed: function(mouse) {
                eBookReader.book.readingPosition = (mouse.x - 15) / progressBar.width
            }
            onPositionChanged: function(mouse) {
                if (pressed) seekTimer.seek((mouse.x - 15) / progressBar.width)
            }
        }
    }

    Timer {
        id: seekTimer
        interval: 50
        property real value: 0
        function seek(v) {
            if (v === eBookReader.book.readingPosition)
                return
            value = v
            restart()
        }
        onTriggered: eBookReader.book.readingPosition = value
    }

    Text {
        objectName: "pageNumber"
        anchors { left: progressBar.right; right: parent.right; bottom: parent.bottom; bottomMargin: 12 }
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 12
        text: eBookReader.book && eBookReader.book.loadState === 2
              ? Math.floor(eBookReader.book.position) + " / " + Math.round(eBookReader.book.lastPositon())
              : ""
    }
}
