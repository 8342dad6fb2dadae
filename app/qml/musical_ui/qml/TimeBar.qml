import QtQuick

// One bar or beat line of the timeline with its number; the end bar is doubled. Its
// controller shows, hides and fades the line: the row makes hundreds of these, so
// they carry no animations of their own. The number (TimeBarLabel) and the end bar's
// second stroke (TimeBarEndMark) are children the controller adds when first needed:
// most lines never show a number and one line is the end bar, and a Text in every
// line was most of the cost of making a row.
Item {
    id: root

    property string barLabel: ""
    property int basePos: 0
    property real viewScale: 1.0
    property bool isBar: true
    property bool isEndBar: false
    property bool showLabel: false
    property alias lineWidth: line.width
    // #282828 lightened 2, 1.3 and 1.6 times, as constants: hundreds of these are made
    // and rebound as the view scrolls.
    property color barColor: isBar ? "#505050" : "#343434"
    property color labelColor: isBar ? "white" : "#404040"

    x: basePos * viewScale
    height: parent ? parent.height : 0
    width: 4

    // The first child: the controller fades it.
    Rectangle { id: line; width: 1; height: parent.height; color: root.barColor }
}
