import QtQuick

// The filter panel of the catalogue: availability choices and, where the library lends
// audiobooks, book types. A choice only becomes current here; the page showing the panel writes
// it back to its model.
Rectangle {
    id: panel

    property var searchFilterModel: []
    property var searchBookTypeModel: []
    property bool showDeviderVertiFlag: false
    property string currentFilterItem: ""
    property string currentBookTypeItem: ""

    color: "white"
    width: choices.width + 20
    height: choices.height + 10

    function choose(column, entry) {
        if (!ui.isNetworkAvailable()) {
            ui.showMessage(qsTr("Network Error!"), qsTr("You are currently offline. Please try this feature again when you are online."))
            return
        }
        if (column === "filter")
            currentFilterItem = entry
        else
            currentBookTypeItem = entry
    }

    component Entry: Item {
        id: entry
        property string text
        property bool current: false
        signal chosen()

        width: bullet.width + 5 + caption.implicitWidth
        height: 16

        Rectangle {
            id: bullet
            anchors.verticalCenter: parent.verticalCenter
            width: 11
            height: 11
            radius: 5.5
            border.width: 1
            border.color: "black"
            color: "white"
            Rectangle {
                objectName: "entryDot"
                anchors.centerIn: parent
                width: 6
                height: 6
                radius: 3
                color: "grey"
                visible: entry.current
            }
        }
        Text {
            id: caption
            anchors { left: bullet.right; leftMargin: 5; verticalCenter: parent.verticalCenter }
            text: entry.text
            textFormat: Text.PlainText
            font.bold: true
            font.pixelSize: smallFontSize
            color: "#666666"
        }
        MouseArea {
            id: entryArea
            anchors.fill: parent
            hoverEnabled: true
            onEntered: ui.setCursor(entryArea, "PointingHandCursor")
            onExited: ui.setCursor(entryArea, "ArrowCursor")
            onClicked: entry.chosen()
        }
    }

    Row {
        id: choices
        anchors.centerIn: parent
        spacing: 10

        Column {
            id: filterColumn
            objectName: "filterColumn"
            spacing: 5
            Repeater {
                model: panel.searchFilterModel
                delegate: Entry {
                    objectName: "filterEntry_" + modelData
                    text: modelData
                    current: modelData === panel.currentFilterItem
                    onChosen: panel.choose("filter", modelData)
                }
            }
        }

        Rectangle {
            objectName: "filterDivider"
            visible: panel.showDeviderVertiFlag
            width: 2
            height: Math.max(filterColumn.height, bookTypeColumn.height)
            color: "lightgrey"
        }

        Column {
            id: bookTypeColumn
            objectName: "bookTypeColumn"
            spacing: 5
            Repeater {
                model: panel.searchBookTypeModel
                delegate: Entry {
                    objectName: "bookTypeEntry_" + modelData
                    text: modelData
                    current: modelData === panel.currentBookTypeItem
                    onChosen: panel.choose("bookType", modelData)
                }
            }
        }
    }
}
