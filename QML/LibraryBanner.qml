import QtQuick
import com.vellox.ui 1.0

// The library's logo, name and last tweet at the top of the featured and catalogue pages.
Rectangle {
    id: banner
    width: 400
    height: 55
    color: "transparent"
    clip: true

    Image {
        id: logo
        objectName: "libraryLogo"
        anchors.top: parent.top
        anchors.topMargin: 5
        anchors.left: parent.left
        height: banner.height - 10
        width: 0
        visible: digitalLibrary.hasLogoImage
        source: digitalLibrary.hasLogoImage ? digitalLibrary.logoImageURL : ""
        fillMode: Image.PreserveAspectFit
        smooth: true
        onSourceSizeChanged: {
            if (sourceSize.height > 0)
                width = sourceSize.width / sourceSize.height * height
        }

        MouseArea {
            id: logoArea
            objectName: "libraryLogoArea"
            anchors.fill: parent
            hoverEnabled: true
            onEntered: ui.setCursor(logoArea, "PointingHandCursor")
            onExited: ui.setCursor(logoArea, "ArrowCursor")
            onClicked: {
                if (digitalLibrary.libraryUrl !== "")
                    ui.openUrl(digitalLibrary.libraryUrl)
            }
        }
    }

    Text {
        id: libraryName
        objectName: "libraryName"
        anchors.top: parent.top
        anchors.topMargin: 5
        anchors.left: logo.right
        anchors.leftMargin: 15
        text: digitalLibrary.name
        textFormat: Text.PlainText
        font.pixelSize: massiveFontSize
        color: "#575952"
    }

    Image {
        id: tweetIcon
        anchors.left: libraryName.left
        anchors.verticalCenter: lastTweet.verticalCenter
        width: 12
        height: 12
        source: "qrc:///Images/kiosk_indicator_tweet.png"
        sourceSize.width: 12
        sourceSize.height: 12
        visible: lastTweet.text !== ""
    }

    Label {
        id: lastTweet
        objectName: "lastTweet"
        anchors.top: libraryName.bottom
        anchors.left: tweetIcon.right
        anchors.leftMargin: 5
        anchors.right: parent.right
        height: 16
        color: "#467fbe"
        fontSize: smallFontSize
        externalLinkOpen: true
        text: digitalLibrary.myBooks.twitterFeed.decodeEntities(digitalLibrary.myBooks.twitterFeed.lastTweet)

        MouseArea {
            id: tweetArea
            objectName: "lastTweetArea"
            anchors.fill: parent
            hoverEnabled: true
            onEntered: ui.setCursor(tweetArea, "PointingHandCursor")
            onExited: ui.setCursor(tweetArea, "ArrowCursor")
            onClicked: ui.showMessageCenterDialog(qsTr("Twitter Feed"))
        }
    }

    Component.onCompleted: {
        if (digitalLibrary.libraryUrl !== "")
            ui.setCursor(logoArea, "PointingHandCursor")
    }
}
