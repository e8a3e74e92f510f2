import QtQuick
import com.vellox.ui 1.0

// Scrollable HTML text.
Item {
    id: richText

    property string text

    TextBrowserItem {
        id: browser
        objectName: "richTextBrowser"
        anchors.fill: parent
        anchors.rightMargin: proxyBar.visible ? proxyBar.width : 0
        html: richText.text
    }

    NativeScrollBar {
        id: proxyBar
        objectName: "richTextScrollBar"
        visible: hasHighDpiSupport
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        width: implicitWidth
        proxyScrollBar: browser.verticalScrollBar
    }
}
