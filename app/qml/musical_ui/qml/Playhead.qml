import QtQuick

// The playhead: a 1-pixel line over the whole height.
Rectangle {
    property int basePos: 0
    property real viewScale: 1.0
    x: basePos * viewScale
    width: 1
    height: parent ? parent.height : 0
    color: "#26A5DE"
}
