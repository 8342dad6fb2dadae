import QtQuick

// The end bar's second, heavier stroke, made as a TimeBar's child when the line first
// is the end bar.
Rectangle {
    x: 3
    width: 3
    height: parent ? parent.height : 0
    color: parent ? parent.barColor : "#505050"
    visible: parent ? parent.isEndBar : false
}
