import QtQuick
import com.vellox.ui 1.0

// The patron's vote on a book, under the book's average. The host gives "givenBookId",
// "givenRatingCount", "givenNumberOfVotes", "givenPersonalVotes" and itself as "dialog".
Rectangle {
    id: ratingDialog
    objectName: "ratingRoot"
    width: 350
    height: 300
    color: "white"

    property int votes: givenNumberOfVotes

    function rate() {
        if (!digitalLibrary.patronBookRating(givenBookId, ownRating.rating))
            return
        votes = digitalLibrary.numberOfVotes
        averageStars.rating = digitalLibrary.ratingCount
        ratedBefore.visible = false
        ratedNow.visible = true
        dialog.close()
    }

    Rectangle {
        id: averageFrame
        objectName: "averageFrame"
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 5 }
        height: (ratingDialog.height - 15) / 3
        border.width: 1
        border.color: "lightgray"
        radius: 3

        Column {
            anchors.centerIn: parent
            spacing: 4
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Average Rating")
                font.bold: true
                font.pointSize: 18
            }
            RatingItem {
                id: averageStars
                objectName: "averageStars"
                anchors.horizontalCenter: parent.horizontalCenter
                width: implicitWidth
                height: 20
                starSize: RatingItem.SmallSize
                rating: givenRatingCount
                readOnly: true
            }
            Text {
                objectName: "voteCount"
                anchors.horizontalCenter: parent.horizontalCenter
                text: ratingDialog.votes + qsTr(" people rated this.")
                font.pixelSize: 12
            }
        }
    }

    Rectangle {
        objectName: "ownFrame"
        anchors { left: parent.left; right: parent.right; top: averageFrame.bottom; bottom: parent.bottom; margins: 5 }
        border.width: 1
        border.color: "lightgray"
        radius: 3

        Column {
            anchors.centerIn: parent
            spacing: 10
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Please Rate")
                font.bold: true
                font.pointSize: 18
            }
            RatingItem {
                id: ownRating
                objectName: "ownStars"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 170
                height: 30
                starSize: RatingItem.BigSize
                readOnly: false

                MouseArea {
                    id: starsArea
                    objectName: "ownStarsArea"
                    anchors.fill: parent
                    hoverEnabled: true
                    onEntered: ui.setCursor(starsArea, "PointingHandCursor")
                    onExited: ui.setCursor(starsArea, "ArrowCursor")
                    onClicked: function(mouse) {
                        ratedNow.visible = false
                        ratingItem.setRatingOnClick(mouse.x)
                        ownRating.rating = ratingItem.rating
                        rateButton.enabled = ownRating.rating > 0
                        rateButton.opacity = ownRating.rating > 0 ? 1 : 0.5
                    }
                }
            }
            Button {
                id: rateButton
                objectName: "rateButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 85
                height: 35
                radius: 2
                buttonText: qsTr("Rate")
                enabled: false
                opacity: 0.5
                onButtonClicked: ratingDialog.rate()
            }
            Text {
                id: ratedBefore
                objectName: "ratedBefore"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: givenPersonalVotes !== 0
                text: qsTr("You have rated this book!")
                font.pointSize: 10
            }
            Text {
                id: ratedNow
                objectName: "ratedNow"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: false
                text: qsTr("You have successfully rated the book")
                font.pointSize: 10
            }
        }
    }
}
