import QtQuick

// The shared containers side by side, for the containers test.
Item {
    width: 600
    height: 400

    property alias tabWidget: tabWidget
    property alias viewStack: viewStack

    Component {
        id: page
        Rectangle { color: "white" }
    }

    TabWidget {
        id: tabWidget
        objectName: "tabWidget"
        width: 300
        height: 200
    }

    ViewStack {
        id: viewStack
        objectName: "viewStack"
        x: 300
        width: 300
        height: 200
    }

    HourGlass {
        objectName: "hourGlass"
        y: 200
    }

    TooltipBox {
        objectName: "tooltipBox"
        y: 250
        toolTipText: "Listen in the browser"
    }

    function addTab(name) { return tabWidget.addTab(name, page) }
    function insertTab(index, name) { return tabWidget.insertTab(index, name, page) }
    function push() {
        var item = page.createObject(viewStack)
        viewStack.push(item)
        return item
    }
}
