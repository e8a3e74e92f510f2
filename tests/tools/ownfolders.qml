import QtQml

QtObject {
    property int answer: 6 * 7
}
