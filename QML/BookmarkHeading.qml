import QtQuick

// The place of a bookmark above its note: chapter and snippet on one line.
Text {
    property string chapter
    property string snippet

    anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
    text: chapter + " (" + snippet + ")"
    // The book's own text, never markup.
    textFormat: Text.PlainText
    font.pixelSize: normalFontSize
    elide: Text.ElideRight
}
