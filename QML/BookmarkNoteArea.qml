import QtQuick
import com.vellox.ui 1.0

// The note of a bookmark: a multi-line editor over the bookmark picture that keeps its cursor in
// sight, with the system's scroll bar while the note is taller than the area.
Item {
    id: noteArea

    property alias text: editor.text
    property alias editor: editor

    function focusEditor() {
        editor.forceActiveFocus()
    }

    Image {
        objectName: "bookmarkIllustration"
        anchors.fill: parent
        source: "../Images/pc_bookmark_illustration.png"
        smooth: true
    }

    Flickable {
        id: flick
        objectName: "noteFlickable"
        anchors.fill: parent
        anchors.margins: 30
        clip: true
        contentWidth: width
        contentHeight: editor.paintedHeight
        boundsBehavior: Flickable.StopAtBounds

        function ensureVisible(r) {
            if (contentY >= r.y)
                contentY = r.y
            else if (contentY + height <= r.y + r.height)
                contentY = r.y + r.height - height
        }

        TextEdit {
            id: editor
            objectName: "noteEditor"
            width: flick.width
            height: Math.max(flick.height, paintedHeight)
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            font.pixelSize: veryLargeFontSize
            focus: true
            onCursorRectangleChanged: flick.ensureVisible(cursorRectangle)
        }
    }

    NativeScrollBar {
        id: bar
        objectName: "noteScrollBar"
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom; topMargin: 15; bottomMargin: 15 }
        width: implicitWidth
        visible: flick.contentHeight > height
        stepSize: 20
        pageSize: flick.height
        // The last position shows the note's end at the bottom of the area, never past it.
        maximum: Math.max(0, flick.contentHeight - flick.height)
        value: flick.visibleArea.yPosition * flick.contentHeight
        onScrollRequest: function(v) { flick.contentY = Math.min(v, maximum) }
    }
}
