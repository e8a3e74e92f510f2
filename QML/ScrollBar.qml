import QtQuick
import com.vellox.ui 1.0

// The system's scroll bar along the right edge, driving a Flickable.
Item {
    id: scrollBar

    property alias stepSize: bar.stepSize
    property Flickable flickableItem: null
    readonly property bool atBeginning: flickableItem ? flickableItem.atYBeginning : false
    readonly property bool atEnd: flickableItem ? flickableItem.atYEnd : false

    readonly property real heightRatio: flickableItem ? flickableItem.visibleArea.heightRatio : 1

    width: bar.implicitWidth
    height: 400

    NativeScrollBar {
        id: bar
        objectName: "nativeScrollBar"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: implicitWidth
        visible: scrollBar.flickableItem !== null && scrollBar.heightRatio < 1
        value: scrollBar.flickableItem ? scrollBar.flickableItem.contentY : 0
        maximum: scrollBar.flickableItem ? (1 - scrollBar.heightRatio) * scrollBar.flickableItem.contentHeight : 0
        pageSize: scrollBar.flickableItem ? (scrollBar.heightRatio > 0 ? scrollBar.flickableItem.contentHeight * scrollBar.heightRatio : 1) : 0
        onScrollRequest: function(v) {
            if (scrollBar.flickableItem)
                scrollBar.flickableItem.contentY = v
        }
    }
}
