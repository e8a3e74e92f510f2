import QtQuick

// The thin line between two tabs of the main tab bar.
Item {
    property bool shown: true
    width: 2
    height: parent ? parent.height : 50

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 2
        height: 30
        color: "#fefefe"
        visible: parent.shown
    }
}
