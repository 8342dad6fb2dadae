import QtQuick

// A drag handle between two header labels: dragged sideways, it works out the width the
// column to its left should take. The screen binds that column's width to desiredWidth.
Item {
    id: handle

    QarnTheme { id: theme }

    property var controlToLeft: null
    property var controlToFarLeft: null
    property int colSpacing: 3
    property int minWidth: 40
    property int desiredWidth: 40
    property bool dragged: false

    // Upper bound while dragging; the width on release is not bounded above.
    readonly property int maxDragWidth: 1024

    function widthAtHandle() {
        const w = handle.x - controlToFarLeft.x - controlToFarLeft.width - colSpacing + 1
        return Math.max(w, minWidth)
    }

    width: 8
    y: 0
    height: parent ? parent.height : 0

    Binding on x {
        when: !handle.dragged && handle.controlToLeft !== null
        value: handle.controlToLeft ? handle.controlToLeft.x + handle.controlToLeft.width + handle.colSpacing : 0
        restoreMode: Binding.RestoreNone
    }

    Rectangle {
        objectName: "line"
        x: 0
        y: 2
        width: 2
        height: {
            const label = typeof statusLabel !== "undefined" ? statusLabel : null
            return label ? label.height - 4 : Math.max(0, handle.height - 4)
        }
        color: theme.bevel_light_color
    }

    MouseArea {
        id: dragArea
        anchors.fill: parent
        cursorShape: Qt.SizeHorCursor
        drag.target: handle
        drag.axis: Drag.XAxis
        onPressed: handle.dragged = true
        onMouseXChanged: {
            if (drag.active && handle.controlToFarLeft)
                handle.desiredWidth = Math.min(handle.widthAtHandle(), handle.maxDragWidth)
        }
        onReleased: {
            if (handle.controlToFarLeft)
                handle.desiredWidth = handle.widthAtHandle()
        }
    }
}
