import QtQuick
import com.vellox.ui 1.0

// A book cover with its drop shadow; the title and author stand in until the picture arrives.
Rectangle {
    id: bookLabel

    property string bookId: ""
    property string bookCoverSize: ""
    property string bookFormatName: ""
    property string bookName
    property string bookAuthorName
    property int shadowSize: 7
    property bool showDetailsOnClick: false
    property int badgeSize: 21
    property int badgeMargin: 2

    signal clicked(string bookid)
    signal entered(int xPos, int yPos)
    signal exited()

    width: 101
    height: 141
    color: "transparent"
    border.width: 1
    border.color: "lightgray"

    function applySize() {
        if (bookCoverSize === "medium") {
            width = mediumBookCoverWidth + 1
            height = mediumBookCoverHeight + 1
            badgeSize = 27
            badgeMargin = 5
            shadowSize = 10
        } else if (bookCoverSize === "big") {
            width = bigBookCoverWidth + 1
            height = bigBookCoverHeight + 1
            badgeSize = 41
            badgeMargin = 5
            shadowSize = 12
        } else {
            width = smallBookCoverWidth + 1
            height = smallBookCoverHeight + 1
            badgeSize = 21
            badgeMargin = 2
            shadowSize = 6
        }
    }

    onBookCoverSizeChanged: applySize()
    onShowDetailsOnClickChanged: ui.setCursor(mouseArea, showDetailsOnClick ? "PointingHandCursor" : "ArrowCursor")

    BorderImage {
        objectName: "bookShadow"
        x: 0
        y: 0
        width: parent.width + bookLabel.shadowSize
        height: parent.height + bookLabel.shadowSize
        source: "qrc:///Images/shadow.png"
        border { left: bookLabel.shadowSize; top: bookLabel.shadowSize; right: bookLabel.shadowSize; bottom: bookLabel.shadowSize }
    }

    Rectangle {
        id: coverArea
        anchors.fill: parent
        anchors.leftMargin: 1
        anchors.topMargin: 1
        color: "white"

        BookCoverItem {
            id: cover
            objectName: "bookCover"
            anchors.fill: parent
            bookIdentifier: bookLabel.bookId
            bookCoverSize: bookLabel.bookCoverSize
        }

        Text {
            objectName: "bookLabelTitle"
            visible: !cover.hasCoverImage
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 5; topMargin: 10 }
            height: parent.height / 2 - 10
            text: bookLabel.bookName
            textFormat: Text.PlainText
            font.pixelSize: smallFontSize
            font.bold: true
            color: "#515151"
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }

        Text {
            objectName: "bookLabelAuthor"
            visible: !cover.hasCoverImage
            // The headphones badge sits in the bottom right corner: on an audiobook the name ends
            // above it, at the cover's full width, so that no word of it is broken.
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 5 }
            anchors.bottomMargin: audioBadge.visible ? Math.max(10, bookLabel.badgeSize + bookLabel.badgeMargin + 2) : 10
            height: parent.height / 2 - anchors.bottomMargin
            verticalAlignment: Text.AlignBottom
            text: bookLabel.bookAuthorName
            textFormat: Text.PlainText
            font.pixelSize: smallFontSize
            color: "#999999"
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
    }

    Rectangle {
        id: audioBadge
        objectName: "audioBadge"
        visible: bookLabel.bookFormatName === "MP3"
        width: bookLabel.badgeSize
        height: bookLabel.badgeSize
        radius: bookLabel.badgeSize / 2
        anchors { right: parent.right; bottom: parent.bottom; rightMargin: bookLabel.badgeMargin; bottomMargin: bookLabel.badgeMargin }
        color: Qt.rgba(1, 1, 1, 0.7)
        border.width: 1
        border.color: "black"

        Image {
            anchors.centerIn: parent
            source: "../Images/headphones.png"
        }
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        onEntered: bookLabel.entered(mouseX, mouseY)
        onExited: bookLabel.exited()
        onClicked: {
            if (bookLabel.showDetailsOnClick)
                ui.showBookDetailsDialog(bookLabel.bookId)
            else
                bookLabel.clicked(bookLabel.bookId)
        }
    }
}
