import QtQuick
import com.vellox.ui 1.0

// The library's messages to the patron and the library's Twitter feed, one tab each.
Rectangle {
    id: messageCenter
    objectName: "messageCenterDialog"
    width: 400
    height: 500
    color: "white"

    property bool showingDescription: false

    // From the event loop, not from inside a row: archiving a message removes its row while the
    // description is shown.
    function openDescription(id, subject, body, properties) {
        if (showingDescription)
            return
        showingDescription = true
        ui.showMessageDescriptionDialog(id, subject, body, properties)
        showingDescription = false
    }

    TabWidget {
        id: tabs
        objectName: "messageCenterTabs"
        anchors.fill: parent
        anchors.margins: 10
    }

    Component {
        id: messagesTab

        Item {
            objectName: "messagesTab"

            ListView {
                id: messageList
                objectName: "messageList"
                anchors.fill: parent
                anchors.rightMargin: messageScrollBar.width
                clip: true
                spacing: 5
                currentIndex: -1
                model: digitalLibrary.myBooks.notificationFeed

                delegate: Rectangle {
                    id: messageRow
                    objectName: "messageRow_" + index
                    width: messageList.width
                    height: subject.height + 12
                    color: ListView.isCurrentItem ? "lightgray" : "transparent"

                    function open() {
                        messageList.currentIndex = index
                        if (!messageCenter.showingDescription)
                            Qt.callLater(messageCenter.openDescription, model.messageID,
                                         model.messageSubject, model.messageBody,
                                         model.messageProperty)
                    }

                    MouseArea {
                        id: rowArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onEntered: ui.setCursor(rowArea, "PointingHandCursor")
                        onExited: ui.setCursor(rowArea, "ArrowCursor")
                        onClicked: messageRow.open()
                    }

                    // The subject's web and mail addresses open outside; a click anywhere else
                    // on the row opens the message.
                    Label {
                        id: subject
                        objectName: "messageSubject"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 6
                        anchors.rightMargin: 6
                        // A row is never taller than the list: a very long subject is cut.
                        height: Math.min(contentHeight, messageList.height - 12)
                        wordWrap: true
                        externalLinkOpen: true
                        fontSize: normalFontSize
                        text: model.messageSubject
                        onClicked: messageRow.open()
                    }
                }
            }

            Text {
                objectName: "noMessages"
                anchors.centerIn: parent
                visible: messageList.count === 0
                textFormat: Text.PlainText
                font.pixelSize: 20
                color: "lightgray"
                text: "There is no Library message."
            }

            ScrollBar {
                id: messageScrollBar
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: 30
                stepSize: 20
                flickableItem: messageList
            }
        }
    }

    Component {
        id: twitterTab

        Item {
            objectName: "twitterTab"

            ListView {
                id: tweetList
                objectName: "tweetList"
                anchors.fill: parent
                anchors.rightMargin: tweetScrollBar.width
                clip: true
                currentIndex: -1
                model: digitalLibrary.myBooks.twitterFeed

                delegate: Rectangle {
                    objectName: "tweetRow_" + index
                    width: tweetList.width
                    height: 50
                    color: ListView.isCurrentItem ? "lightgray" : "transparent"

                    Label {
                        objectName: "tweetMessage"
                        anchors.fill: parent
                        anchors.margins: 4
                        wordWrap: true
                        externalLinkOpen: true
                        fontSize: smallFontSize
                        text: model.tweetMessage
                    }

                    // Marks the row and lets the press through, so links in the tweet still open.
                    MouseArea {
                        anchors.fill: parent
                        onPressed: function(mouse) {
                            tweetList.currentIndex = index
                            mouse.accepted = false
                        }
                    }
                }
            }

            ScrollBar {
                id: tweetScrollBar
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: 30
                stepSize: 20
                flickableItem: tweetList
            }
        }
    }

    Component.onCompleted: {
        tabs.addTab(qsTr("Messages"), messagesTab)
        tabs.addTab(qsTr("Twitter Feed"), twitterTab)
        if (activeTabIndex >= 1) {
            tabs.currentTab = activeTabIndex
            tabs.currentTabList = activeTabIndex
        }
    }
}
