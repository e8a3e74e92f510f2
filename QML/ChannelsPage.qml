import QtQuick

// The featured channels under the library banner: one paged shelf per channel.
Rectangle {
    id: channelsPage
    objectName: "channelsPage"
    color: "transparent"

    signal listAllRequest(int channelIndex)

    LibraryBanner {
        id: banner
        objectName: "channelsBanner"
        anchors { left: parent.left; leftMargin: 35; right: parent.right; rightMargin: 20; top: parent.top; topMargin: 25 }
    }

    ListView {
        id: channelList
        objectName: "channelList"
        anchors {
            top: banner.bottom; topMargin: 20
            bottom: parent.bottom; bottomMargin: 20
            left: parent.left; leftMargin: 30
            right: scrollBar.left; rightMargin: 30
        }
        clip: true
        spacing: 25
        boundsBehavior: Flickable.StopAtBounds
        model: digitalLibrary.channels
        onModelChanged: if (model) model.load()

        delegate: Item {
            id: shelfSlot
            // Room for the shadow, which reaches 10 beyond the shelf.
            width: channelList.width
            height: shelf.height + 10
            // Read here: inside the shelf "model" names the shelf's own model. The name may
            // carry markup and line breaks: the title bar shows it as text on one line.
            property string channelTitle: digitalLibrary.plainTextLine(model.channelTitle)
            property int channelIndex: index

            BorderImage {
                width: shelf.width + 10
                height: shelf.height + 10
                source: "qrc:///Images/shadow.png"
                border { left: 13; top: 13; right: 10; bottom: 10 }
            }

            HorizontalBookListView {
                id: shelf
                objectName: "channelShelf_" + shelfSlot.channelIndex
                width: shelfSlot.width - 10
                title: shelfSlot.channelTitle
                model: digitalLibrary.channels.at(shelfSlot.channelIndex)
                onListAllRequest: channelsPage.listAllRequest(shelfSlot.channelIndex)
            }
        }
    }

    ListViewGradients {
        anchors.fill: channelList
        topGradientVisible: !scrollBar.atBeginning
        bottomGradientVisible: !scrollBar.atEnd
    }

    ScrollBar {
        id: scrollBar
        objectName: "channelsScrollBar"
        anchors { right: parent.right; top: parent.top; topMargin: 4; bottom: parent.bottom }
        flickableItem: channelList
        stepSize: mediumBookCoverHeight + 68
    }
}
