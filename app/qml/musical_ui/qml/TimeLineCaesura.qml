import QtQuick

// A caesura mark on the edits row.
Item {
    id: root

    property real viewScale: 1.0
    property int basePosition: 0
    property bool editable: false
    property bool selected: false

    signal clicked()
    signal doubleClicked()
    signal dragged(int start, int end)

    x: viewScale * basePosition
    // Over every region it overlaps (a region stacks by its left edge): one that starts on
    // the caesura's bar line stood level with it and covered the glyph whenever its item
    // was made after the caesura's.
    z: x + width
    width: 11
    height: 16

    Image {
        x: 1; y: 3; width: 10; height: 10
        source: "qrc:/images/caesura.svg"
        fillMode: Image.PreserveAspectFit
        sourceSize: Qt.size(20, 20)
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        drag.target: root.editable ? root : null
        drag.axis: Drag.XAxis
        // From the press on, so the item lands where the pointer lets go.
        drag.smoothed: false
        property bool moved: false
        onPressed: moved = false
        onPositionChanged: if (drag.active) moved = true
        onClicked: root.clicked()
        onDoubleClicked: root.doubleClicked()
        onReleased: {
            if (moved && root.editable) {
                // A point event: its end is its start.
                const at = Math.round(root.x / root.viewScale)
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
