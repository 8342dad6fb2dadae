import QtQuick

// A TimeBar's number, made as its child when the line first shows one.
Text {
    x: 3
    y: 10
    // A hidden label is not laid out.
    text: parent && parent.showLabel ? parent.barLabel : ""
    font.pixelSize: 10
    color: parent ? parent.labelColor : "white"
    visible: parent ? parent.showLabel : false
}
