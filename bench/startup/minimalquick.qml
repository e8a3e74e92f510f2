import QtQuick

// An empty window: what any Qt Quick program pays before it shows anything of its own.
Rectangle {
    width: 1010
    height: 700
    color: "white"
}
