import QtQuick

// One fact of a book: its label, and its value 150 to the right.
Item {
    id: factRow

    property string label
    property string value

    width: parent ? parent.width : 300
    height: 17

    Text {
        id: labelText
        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
        width: 145
        text: factRow.label
        font.pixelSize: smallFontSize
        elide: Text.ElideRight
    }

    Text {
        objectName: "factValue"
        anchors { left: parent.left; leftMargin: 150; right: parent.right; verticalCenter: parent.verticalCenter }
        text: factRow.value
        textFormat: Text.PlainText
        font.pixelSize: smallFontSize
        elide: Text.ElideRight
    }
}
