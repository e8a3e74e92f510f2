import QtQuick

// The navigation stack inside a main tab: pages pushed by "Show All" and list buttons, popped
// by "Back".
Rectangle {
    id: viewStack
    color: "transparent"

    property alias tabCount: stackModel.count
    property bool backButtonRequired: stackView.currentIndex >= 1

    function push(itemObject) {
        // Pages popped a moment ago are still sliding out; the new page goes on top of the
        // current one, never above them, or "Back" would return to a page already left.
        removePagesAboveCurrent()
        stackModel.append({ "page": itemObject })
        stackView.currentIndex = stackModel.count - 1
    }

    function pop() {
        if (stackView.currentIndex <= 0)
            return
        cleanUpTimer.stop()
        stackView.currentIndex = stackView.currentIndex - 1
        // A page on its way out takes no more clicks: it would act for a page already left.
        for (var i = stackView.currentIndex + 1; i < stackModel.count; ++i) {
            var page = stackModel.get(i).page
            if (page)
                page.enabled = false
        }
        cleanUpTimer.start()
    }

    function removePagesAboveCurrent() {
        cleanUpTimer.stop()
        for (var i = stackModel.count - 1; i > stackView.currentIndex; --i) {
            var page = stackModel.get(i).page
            stackModel.remove(i)
            if (page)
                page.destroy()
        }
    }

    function currentItem() {
        if (stackView.currentIndex < 0 || stackView.currentIndex >= stackModel.count)
            return null
        return stackModel.get(stackView.currentIndex).page
    }

    function resetViewStack() {
        stackView.currentIndex = -1
        stackModel.clear()
    }

    ListModel {
        id: stackModel
    }

    // Pages above the current one go once the slide back has ended.
    Timer {
        id: cleanUpTimer
        interval: stackView.highlightMoveDuration + 100
        onTriggered: viewStack.removePagesAboveCurrent()
    }

    ListView {
        id: stackView
        objectName: "viewStackList"
        anchors.fill: parent
        orientation: ListView.Horizontal
        interactive: false
        clip: true
        snapMode: ListView.SnapOneItem
        boundsBehavior: Flickable.StopAtBounds
        flickDeceleration: 5000
        highlightFollowsCurrentItem: true
        highlightMoveDuration: 200
        highlightRangeMode: ListView.StrictlyEnforceRange
        currentIndex: -1
        model: stackModel

        delegate: Item {
            id: stackSlot
            width: stackView.width
            height: stackView.height
            property Item pageItem: model.page

            Component.onCompleted: {
                if (!pageItem)
                    return
                pageItem.parent = stackSlot
                pageItem.anchors.fill = stackSlot
                pageItem.visible = true
            }
        }
    }
}
