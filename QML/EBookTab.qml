// The reader tab: a blank page under the reading view of the open book.
import QtQuick 2.15

EBookViewStack {
    id: tab
    objectName: "eBookTab"
    width: 1024
    height: 768
    color: "transparent"

    property bool hasFocus: false
    property var host: (typeof ui !== "undefined") ? ui : null
    property string eBookFileName: host ? host.eBookFileName : ""

    function eBookCloseRequest() {
        pop()
        var item = currentItem()
        if (item)
            item.hasFocus = tab.hasFocus
        if (host) {
            host.requestTab("MyBooks")
            host.clearEBookFileName()
        }
    }

    Component.onCompleted: push(blankPage.createObject(tab))

    onEBookFileNameChanged: {
        if (eBookFileName === "")
            return
        var reader = readerComponent.createObject(tab)
        reader.closeRequest.connect(eBookCloseRequest)
        reader.hasFocus = tab.hasFocus
        push(reader)
    }

    onHasFocusChanged: {
        var item = currentItem()
        if (item)
            item.hasFocus = hasFocus
    }

    Component {
        id: readerComponent
        EBook {}
    }

    Component {
        id: blankPage
        Item {
            objectName: "blankPage"
            property bool hasFocus: false
            Text {
                anchors.centerIn: parent
                text: qsTr("no ebook opened")
                font.pixelSize: massiveFontSize
                color: "lightgray"
            }
        }
    }
}
