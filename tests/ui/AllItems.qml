import QtQuick 2.0
import com.vellox.ui 1.0

Rectangle {
    width: 400
    height: 320
    color: "white"

    Label {
        id: label
        objectName: "label"
        x: 10
        y: 10
        externalLinkOpen: true
        color: "#515151"
        fontSize: 13
        text: "Read https://example.org/news now"
    }

    TextBrowserItem {
        id: browser
        objectName: "browser"
        x: 10
        y: 50
        width: 300
        height: 100
        openUrlsExternally: true
        html: "<p><a href=\"https://example.org/licence\">Licence</a></p>"
            + "<p>" + new Array(40).join("Line of text<br>") + "</p>"
    }

    NativeScrollBar {
        id: scrollBar
        objectName: "scrollBar"
        x: 320
        y: 50
        height: 100
        proxyScrollBar: browser.verticalScrollBar
    }

    NativeScrollBar {
        objectName: "freeScrollBar"
        x: 360
        y: 50
        height: 200
        minimum: 0
        maximum: 100
        pageSize: 10
        stepSize: 1
    }

    MirrorItem {
        objectName: "mirror"
        x: 10
        y: 200
        width: label.width
        height: label.height
        sourceItem: label
    }
}
