import QtQuick

// One bar or beat line of the timeline with its number; the end bar is doubled. Its
// controller shows, hides and fades the line: the row makes hundreds of these, so
// they carry no animations of their own.
Item {
    id: root

    property string barLabel: ""
    property int basePos: 0
    property real viewScale: 1.0
    property bool isBar: true
    property bool isEndBar: false
    property bool showLabel: true
    property alias lineWidth: line.width
    // #282828 lightened 2, 1.3 and 1.6 times, as constants: hundreds of these are made
    // and rebound as the view scrolls.
    property color barColor: isBar ? "#505050" : "#343434"
    property color labelColor: isBar ? "white" : "#404040"

    x: basePos * viewScale
    height: parent ? parent.height : 0
    width: label.width + 4

    Rectangle { id: line; width: 1; height: parent.height; color: root.barColor }
    Rectangle { x: 3; width: 3; height: parent.height; color: root.barColor; visible: root.isEndBar }
    Text {
        id: label
        x: 3; y: 10
        // A hidden label is not laid out.
        text: root.showLabel ? root.barLabel : ""
        font.pixelSize: 10
        color: root.labelColor
        visible: root.showLabel
    }
}
