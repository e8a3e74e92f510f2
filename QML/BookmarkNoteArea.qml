import QtQuick
import com.vellox.ui 1.0

// The note of a bookmark: a multi-line editor over the bookmark picture that keeps its cursor in
// sight, with the system's scroll bar while the note is taller than the area.
Item {
    id: noteArea

    property alias text: editor.text
    property alias editor: editor
    // The longest note the book's bookmarks take; the editor takes no more.
    property int maxLength: 0
    // Why the last save was refused; cleared as soon as the patron changes the note.
    property string refusal: ""
    // The note has reached the bound, or input past it was cut off.
    property bool atBound: false
    // Set while the editor's own cut runs, which is no input of the patron's.
    property bool holding: false

    onMaxLengthChanged: holdToBound()

    function focusEditor() {
        editor.forceActiveFocus()
    }

    // Cuts what an input put past the bound off that input (it ends at the cursor), never
    // leaving half of a two-part character behind.
    function holdToBound() {
        var over = editor.text.length - maxLength
        if (maxLength <= 0 || over <= 0) {
            atBound = maxLength > 0 && editor.text.length === maxLength
            return
        }
        var end = editor.cursorPosition
        var start = end - over
        if (start < 0) {
            start = maxLength
            end = editor.text.length
        }
        var code = start > 0 ? editor.text.charCodeAt(start - 1) : 0
        if (code >= 0xD800 && code <= 0xDBFF)
            --start
        holding = true
        editor.remove(start, end)
        holding = false
        atBound = true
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
        // Clear of the ribbon the picture draws at its top right (from 500 of its 560 across).
        anchors.rightMargin: Math.round(noteArea.width * 60 / 560) + 6
        // Room for the notices below the note while there are any.
        anchors.bottomMargin: notices.visible ? Math.max(30, notices.height + 8) : 30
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
            onTextChanged: {
                if (noteArea.holding)
                    return
                noteArea.refusal = ""
                noteArea.holdToBound()
            }
        }
    }

    // What the patron should know about the note, in the area's bottom margin.
    Rectangle {
        id: notices
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 30; rightMargin: 30; bottomMargin: 4 }
        height: noticeColumn.height
        // From the notices' own conditions: a child of a hidden item reads as hidden.
        visible: noteArea.refusal !== "" || noteArea.atBound
        color: Qt.rgba(1, 1, 1, 0.85)
        radius: 3

        Column {
            id: noticeColumn
            anchors { left: parent.left; right: parent.right }

            Text {
                id: refusalText
                objectName: "noteRefusal"
                width: parent.width
                visible: noteArea.refusal !== ""
                text: noteArea.refusal
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: normalFontSize
                color: "darkred"
            }

            Text {
                id: limitText
                objectName: "noteLimit"
                width: parent.width
                visible: noteArea.atBound
                text: qsTr("A note can hold at most %1 characters.").arg(noteArea.maxLength)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: normalFontSize
                color: "darkred"
            }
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
