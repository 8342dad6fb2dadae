import QtQuick

// An effect or OSC cue: a 20-pixel glyph centred on its tick.
Item {
    id: root

    property real viewScale: 1.0
    property int basePosition: 0
    property bool editable: false
    property bool selected: false
    property string glyphPath: "qrc:/images/sfx.svg"
    property bool enableOsc: true

    signal clicked()
    signal doubleClicked()
    signal dragged(int start, int end)

    x: viewScale * basePosition - 10
    z: 5000
    width: 20
    height: 20

    Image {
        anchors.fill: parent
        source: root.glyphPath
        fillMode: Image.PreserveAspectFit
        sourceSize: Qt.size(40, 40)
        opacity: root.enableOsc ? 1 : 0.3
    }
    MouseArea {
        anchors.fill: parent
        enabled: root.editable
        cursorShape: Qt.PointingHandCursor
        drag.target: root.editable ? root : null
        drag.axis: Drag.XAxis
        // From the press on, so the item lands where the pointer lets go.
        drag.smoothed: false
        property bool moved: false
        onPressed: moved = false
        onPositionChanged: if (drag.active) moved = true
        onClicked: root.clicked()
        onDoubleClicked: if (root.enableOsc) root.doubleClicked()
        onReleased: {
            if (moved) {
                // The glyph is drawn 10 pixels left of its tick: report the tick itself.
                const at = Math.round((root.x + 10) / root.viewScale)
                root.dragged(at, at)
            }
            moved = false
        }
    }
    Rectangle {
        anchors.fill: parent
        color: "transparent"; border.width: 1; border.color: "white"
        antialiasing: true; opacity: 0.7; radius: 3
        visible: root.selected
    }
}
