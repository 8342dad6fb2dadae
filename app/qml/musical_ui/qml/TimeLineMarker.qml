import QtQuick
import com.qarnstudio.qarn_ui

// A labelled point on the timeline: a marker, key, tempo or meter. When its label
// would run into the next one it shrinks to a diamond with the text in a tooltip.
// Events at one position stand side by side: each after the first is drawn
// labelOffset pixels to the right, joined to its position by a line.
Item {
    id: root

    property real viewScale: 1.0
    property int basePosition: 0
    property bool editable: false
    property bool selected: false
    property string labelText: "Label"
    property bool visibleLabel: true
    property int labelOffset: 0
    property int diamondSize: 8
    property int diamondHeight: 4
    property color textColorDefault: "white"
    property color textColorHover: "white"
    property color textColorSelected: "#26A5DE"
    property color backgroundColorDefault: "#404040"
    property color backgroundColorHover: "white"
    property bool doHighlight: true

    signal clicked()
    signal doubleClicked()
    signal dragged(int start, int end)

    x: viewScale * basePosition
    z: 16000
    width: labelOffset + label.implicitWidth + 5
    height: visibleLabel ? 20 : diamondHeight

    function release(moved) {
        if (moved && root.editable) {
            const at = Math.round(root.x / root.viewScale)
            root.dragged(at, at)
        }
    }

    // A diamond's leader reaches back only to the mark before it, which may be a label
    // that the line would otherwise strike through.
    Rectangle {
        objectName: "leader"
        visible: root.labelOffset > 0
        x: root.visibleLabel ? 0 : Math.max(0, root.labelOffset - 6)
        y: root.visibleLabel ? 15 : root.height / 2 + root.diamondHeight / 2 + root.diamondSize / 2
        width: root.labelOffset - x
        height: 1
        color: "#808080"
    }

    Text {
        id: label
        x: root.labelOffset
        y: -2
        height: 20
        text: root.labelText + " "
        font.pixelSize: 10
        verticalAlignment: Text.AlignVCenter
        visible: root.visibleLabel
        color: labelArea.containsMouse && root.doHighlight && root.editable ? root.textColorHover
             : (root.selected ? root.textColorSelected : root.textColorDefault)
        MouseArea {
            id: labelArea
            anchors.fill: parent
            hoverEnabled: true
            enabled: root.visibleLabel
            cursorShape: root.editable ? Qt.PointingHandCursor : Qt.ArrowCursor
            drag.target: root.editable ? root : null
            drag.axis: Drag.XAxis
            // From the press on, so the item lands where the pointer lets go.
            drag.smoothed: false
            property bool moved: false
            onPressed: moved = false
            onPositionChanged: if (drag.active) moved = true
            onClicked: if (root.editable) root.clicked()
            onDoubleClicked: root.doubleClicked()
            onReleased: { root.release(moved); moved = false }
        }
        Rectangle {
            anchors.fill: parent
            color: "transparent"; border.width: 1; radius: 3; opacity: 0.7
            border.color: labelArea.containsMouse && root.editable && !root.selected ? "gray" : "white"
            visible: (root.selected && root.visibleLabel) || (labelArea.containsMouse && root.editable)
        }
    }

    Rectangle {
        id: diamond
        visible: !root.visibleLabel
        width: root.diamondSize; height: root.diamondSize
        x: root.labelOffset - 4
        y: root.height / 2 + root.diamondHeight / 2
        rotation: 45
        border.color: "#515151"
        color: diamondArea.containsMouse && root.doHighlight && root.editable ? root.backgroundColorHover : root.backgroundColorDefault
        MouseArea {
            id: diamondArea
            anchors.fill: parent
            hoverEnabled: true
            enabled: !root.visibleLabel
            drag.target: root.editable ? root : null
            drag.axis: Drag.XAxis
            // From the press on, so the item lands where the pointer lets go.
            drag.smoothed: false
            property bool moved: false
            onPressed: moved = false
            onPositionChanged: if (drag.active) moved = true
            onClicked: if (root.editable) root.clicked()
            onReleased: { root.release(moved); moved = false }
        }
        Rectangle {
            anchors.fill: parent
            color: "transparent"; border.width: 1; border.color: "white"; radius: 1; opacity: 0.7
            visible: root.selected
        }
        // Made only while hovered: a tooltip per point made the timeline slow to build.
        Loader {
            active: diamondArea.containsMouse
            sourceComponent: QarnToolTip {
                text: root.labelText
                visible: true
            }
        }
    }
}
