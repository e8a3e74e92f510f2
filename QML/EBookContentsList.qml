import QtQuick

// The open book's table of contents; a double click goes there and closes the dialog.
Item {
    id: contents

    property var book

    signal entryChosen()

    ListView {
        id: tocList
        objectName: "tocList"
        anchors { fill: parent; rightMargin: 20 }
        clip: true
        spacing: 4
        boundsBehavior: Flickable.StopAtBounds
        model: contents.book ? contents.book.toc : null
        currentIndex: -1

        delegate: Rectangle {
            id: tocRow
            objectName: "tocRow_" + index
            width: tocList.width
            height: 30
            color: ListView.isCurrentItem ? "lightgray" : "white"

            Item {
                id: indent
                anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                width: 13 + 13 * tocIndentation

                Image {
                    anchors { right: parent.right; rightMargin: 3; verticalCenter: parent.verticalCenter }
                    width: 10
                    height: 10
                    visible: tocHasChildren
                    smooth: true
                    fillMode: Image.PreserveAspectFit
                    source: "../Images/pc_navigation_arrow_right.png"
                }
            }

            Text {
                objectName: "tocTitle"
                anchors { left: indent.right; verticalCenter: parent.verticalCenter }
                // At most 450, less where the dialog is narrower than the list was drawn for.
                width: Math.max(0, Math.min(450, tocRow.width - indent.width - 106))
                text: tocTitle
                textFormat: Text.PlainText
                font.pixelSize: normalFontSize
                color: "black"
                elide: Text.ElideRight
            }

            Text {
                objectName: "tocPosition"
                anchors { right: parent.right; rightMargin: 3; verticalCenter: parent.verticalCenter }
                width: 100
                horizontalAlignment: Text.AlignRight
                // The page as the patron counts it; nothing for an entry without a place.
                text: tocPosition === undefined || !contents.book ? "" : contents.book.pageNumber(tocPosition)
                font.pixelSize: normalFontSize
            }

            MouseArea {
                id: tocArea
                anchors.fill: parent
                hoverEnabled: true
                onEntered: ui.setCursor(tocArea, "PointingHandCursor")
                onExited: ui.setCursor(tocArea, "ArrowCursor")
                onClicked: tocList.currentIndex = index
                onDoubleClicked: {
                    tocList.currentIndex = index
                    contents.book.location = tocLocation
                    contents.entryChosen()
                }
            }
        }
    }

    ScrollBar {
        objectName: "tocScrollBar"
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        width: 30
        stepSize: 30
        flickableItem: tocList
    }
}
