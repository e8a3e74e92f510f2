// A stack of views that slides sideways: pushed views stay alive under the current one, a popped
// view is destroyed once the slide has ended.
import QtQuick 2.15

Rectangle {
    id: stack
    color: "transparent"

    property string mode: "none"
    readonly property bool backButtonRequired: view.currentIndex >= 1

    function push(item) {
        cleanupviewStackModel()
        mode = "push"
        stackModel.append({ "item": item })
        view.currentIndex = stackModel.count - 1
    }

    function pop() {
        if (view.currentIndex <= 0)
            return
        mode = "pop"
        view.currentIndex = view.currentIndex - 1
        cleanupTimer.start()
    }

    function currentItem() {
        return view.currentIndex >= 0 && view.currentIndex < stackModel.count
            ? stackModel.get(view.currentIndex).item : null
    }

    // The entries above the current one have been popped: their views go with them. The list
    // deletes a removed entry's delegate only later, by when a push may have set the mode that
    // keeps views alive, so the view is not left to the delegate.
    function cleanupviewStackModel() {
        cleanupTimer.stop()
        for (var i = stackModel.count - 1; i > view.currentIndex; --i) {
            var item = stackModel.get(i).item
            stackModel.remove(i)
            if (item)
                item.destroy()
        }
    }

    // The views stay; their owner decides.
    function resetViewStack() {
        stackModel.clear()
    }

    ListModel { id: stackModel }

    ListView {
        id: view
        objectName: "viewStackList"
        anchors.fill: parent
        orientation: ListView.Horizontal
        clip: true
        interactive: false
        snapMode: ListView.SnapOneItem
        boundsBehavior: Flickable.StopAtBounds
        flickDeceleration: 5000
        highlightFollowsCurrentItem: true
        highlightMoveDuration: 240
        highlightRangeMode: ListView.StrictlyEnforceRange
        model: stackModel
        delegate: Rectangle {
            id: holder
            width: view.width
            height: view.height
            color: "transparent"
            property var held: model.item
            Component.onCompleted: {
                held.parent = holder
                held.anchors.fill = holder
                held.visible = true
            }
            // A view whose entry stays (pushed over, or out of the list's sight) survives its
            // delegate; the views of removed entries are destroyed by their removal.
            Component.onDestruction: {
                if (held) {
                    held.parent = stack
                    held.visible = false
                }
            }
        }
    }

    Timer {
        id: cleanupTimer
        interval: 500
        repeat: false
        onTriggered: stack.cleanupviewStackModel()
    }
}
