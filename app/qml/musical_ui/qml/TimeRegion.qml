import QtQuick

// A change-log edit with a length on the timeline: drag the body to move it, a handle
// to change one end. Positions are view units (the timeline's); x and widths are pixels.
Rectangle {
    id: root

    property real viewScale: 1.0
    property real basePosition: 0
    property real baseWidth: 150
    property bool editable: false
    property bool selected: false
    property color baseColor: "#6e3493"
    property real xPos: 0
    readonly property int handleWidth: 3
    // Edits of one row that overlap share it in lanes, one above the other, so that each
    // can be seen and picked: this one's lane of `lanes`.
    property int lane: 0
    property int lanes: 1

    signal clicked()
    signal doubleClicked()
    signal dragged(int start, int end, bool adjustLeft, bool adjustRight)
    signal basePositionSet(int pos)
    signal viewScaleSet(double scale)

    onBasePositionSet: (pos) => { basePosition = pos; rightHandle.x = width - handleWidth; xPos = x }
    onViewScaleSet: (scale) => { viewScale = scale; rightHandle.x = width - handleWidth; xPos = x }

    x: basePosition * viewScale
    width: baseWidth * viewScale
    height: (parent ? parent.height : 50) / Math.max(1, lanes)
    y: lane * height
    z: x
    opacity: 0.7
    color: baseColor
    border.width: 1
    border.color: Qt.lighter(color, 1.1)
    radius: 3

    MouseArea {
        id: body
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        drag.target: root.editable ? root : null
        drag.axis: Drag.XAxis
        // The region follows the pointer from the press on, not from where the drag
        // threshold was crossed: it lands where it is let go.
        drag.smoothed: false
        property bool moved: false
        onEntered: root.color = Qt.lighter(root.baseColor, 1.3)
        onExited: root.color = root.baseColor
        onPressed: moved = false
        onPositionChanged: if (drag.active) moved = true
        onClicked: root.clicked()
        onDoubleClicked: root.doubleClicked()
        onReleased: {
            if (moved && root.editable) {
                root.dragged(Math.round(root.x / root.viewScale), Math.round((root.x + root.width) / root.viewScale), false, false)
            }
            moved = false
        }
    }

    Rectangle {
        id: leftHandle
        x: 0
        width: root.handleWidth
        height: parent.height
        color: root.border.color
        visible: root.editable
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.SplitHCursor
            enabled: root.editable
            property real rightEdge: 0
            property real startX: 0
            property bool moved: false
            onPressed: (mouse) => { rightEdge = root.x + root.width; startX = mouse.x; moved = false }
            onPositionChanged: (mouse) => {
                if (mouse.x === startX) return
                moved = true
                const nx = Math.min(root.x + mouse.x - startX, rightEdge - 2 * root.handleWidth)
                root.baseWidth = (rightEdge - nx) / root.viewScale
                root.xPos = nx
                root.basePosition = nx / root.viewScale
            }
            onReleased: {
                // A press without a move is no drag.
                if (!moved) return
                moved = false
                const end = Math.round((root.x + root.width) / root.viewScale)
                root.dragged(Math.min(Math.round(root.x / root.viewScale), end - 3), end, true, false)
            }
        }
    }
    Rectangle {
        id: rightHandle
        x: root.width - root.handleWidth
        width: root.handleWidth
        height: parent.height
        color: root.border.color
        visible: root.editable
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.SplitHCursor
            enabled: root.editable
            drag.target: root.editable ? rightHandle : null
            drag.axis: Drag.XAxis
            drag.minimumX: root.handleWidth
            drag.smoothed: false
            property bool moved: false
            onPressed: moved = false
            onPositionChanged: if (drag.active) { moved = true; root.baseWidth = (rightHandle.x + rightHandle.width) / root.viewScale }
            onReleased: {
                if (!moved) return
                moved = false
                root.dragged(Math.round(root.x / root.viewScale), Math.round((root.x + root.width) / root.viewScale), false, true)
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: "white"
        antialiasing: true
        opacity: 0.7
        radius: 3
        visible: root.selected
    }
}
