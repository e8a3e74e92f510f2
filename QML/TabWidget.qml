import QtQuick

// The tab widget of the dialogs: a bar of tab buttons over an area showing one tab's item.
Item {
    id: tabWidget
    width: 360
    height: 360

    property int tabBarTextPixelSize: normalFontSize
    property real tabBarHeight: tabBarList.height
    property real tabWidgetHeight: tabArea.height
    property alias currentTab: tabBarList.currentIndex
    property alias currentTabList: tabAreaList.currentIndex

    function insertTab(index, tabName, tabComponent) {
        var item = tabComponent.createObject(tabWidget, { "visible": false })
        tabModel.insert(index, { "tabItem": item, "tabName": tabName })
        tabBarList.currentIndex = index
        return item
    }

    function insertTabFromQML(index, tabName, tabQMLFile) {
        return insertTab(index, tabName, Qt.createComponent(tabQMLFile))
    }

    function addTab(tabName, tabComponent) {
        var item = tabComponent.createObject(tabWidget, { "visible": false })
        tabModel.append({ "tabItem": item, "tabName": tabName })
        tabBarList.currentIndex = 0
        return item
    }

    function addTabFromQML(tabName, tabQMLFile) {
        return addTab(tabName, Qt.createComponent(tabQMLFile))
    }

    ListModel {
        id: tabModel
    }

    ListView {
        id: tabBarList
        objectName: "tabBar"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 30
        orientation: ListView.Horizontal
        interactive: false
        spacing: 5
        model: tabModel

        delegate: Rectangle {
            id: tabButton
            objectName: "tabButton_" + index
            property bool current: ListView.isCurrentItem
            width: Math.max(100, tabLabel.implicitWidth * 1.5)
            height: 30
            radius: 3
            border.color: "#afafaf"
            border.width: current ? 2 : 1
            // White on the selected tab needs a dark grey to be read (4.5:1).
            color: current ? "#767676" : "#f0f0f0"

            Text {
                id: tabLabel
                anchors.centerIn: parent
                text: model.tabName
                font.pixelSize: tabWidget.tabBarTextPixelSize
                color: tabButton.current ? "white" : "black"
            }

            MouseArea {
                id: tabButtonArea
                objectName: "tabButtonArea_" + index
                anchors.fill: parent
                hoverEnabled: true
                onEntered: ui.setCursor(tabButtonArea, "PointingHandCursor")
                onExited: ui.setCursor(tabButtonArea, "ArrowCursor")
                onClicked: {
                    tabBarList.currentIndex = index
                    tabAreaList.currentIndex = index
                }
            }
        }
    }

    Rectangle {
        id: tabArea
        anchors.top: tabBarList.bottom
        anchors.topMargin: 5
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: "transparent"
        border.width: 1
        border.color: "lightgray"
        radius: 5

        ListView {
            id: tabAreaList
            objectName: "tabArea"
            anchors.fill: parent
            orientation: ListView.Horizontal
            interactive: false
            clip: true
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            highlightMoveDuration: 10
            model: tabModel

            delegate: Item {
                id: tabPage
                width: tabAreaList.width
                height: tabAreaList.height
                property Item pageItem: model.tabItem

                Component.onCompleted: {
                    if (!pageItem)
                        return
                    pageItem.parent = tabPage
                    pageItem.anchors.fill = tabPage
                    pageItem.anchors.margins = 5
                    pageItem.visible = true
                }
                Component.onDestruction: {
                    if (!pageItem)
                        return
                    pageItem.anchors.fill = undefined
                    pageItem.parent = tabWidget
                    pageItem.visible = false
                }
            }
        }
    }
}
