import QtQuick
import QtQuick.Controls

// The small pan dial, -1 (left) to 1 (right), turned by dragging sideways; it snaps to
// the centre notch.
Dial {
    id: control

    property real zeroMark: 0
    property bool showZeroMark: true
    property real snapTolerance: 0.05
    property bool ctrlPressed: false

    readonly property real diameter: Math.max(10, Math.min(width, height))
    readonly property real pointerLength: Math.min(width, height) / 4

    value: 0.0
    from: -1
    to: 1
    implicitWidth: 25
    implicitHeight: 25
    inputMode: Dial.Horizontal
    focusPolicy: Qt.StrongFocus
    // The arrows turn the focused dial; they are not the window's shortcuts then.
    Keys.onShortcutOverride: (event) => {
        event.accepted = event.modifiers === Qt.NoModifier && (event.key === Qt.Key_Left || event.key === Qt.Key_Right
                                                               || event.key === Qt.Key_Up || event.key === Qt.Key_Down)
    }

    onMoved: {
        if (showZeroMark && Math.abs(value - zeroMark) / (to - from) < snapTolerance)
            value = zeroMark
    }

    background: Item {
        implicitWidth: 25
        implicitHeight: 25

        Rectangle {
            id: notch
            visible: control.showZeroMark
            z: -50
            width: 3
            radius: 1
            height: body.height
            x: body.x + (body.width - width) / 2
            y: body.y - control.pointerLength / 2
            color: "lime"
        }

        Rectangle {
            id: body
            width: control.diameter
            height: control.diameter
            x: (control.width - width) / 2
            y: (control.height - height) / 2
            radius: width / 2
            color: (control.pressed || control.hovered) ? Qt.lighter("#69696a", 1.3) : "#69696a"
            opacity: control.enabled ? 1.0 : 0.3

            Rectangle {
                anchors.fill: parent
                color: "blue"
                visible: control.ctrlPressed
            }
        }

        // The focus mark: a ring around the dial.
        FocusRing {
            objectName: "focusRing"
            x: body.x - 3
            y: body.y - 3
            width: body.width + 6
            height: body.height + 6
            radius: width / 2
            visible: control.activeFocus
        }

        Text {
            text: "L"
            color: "white"
            font.pixelSize: 7
            x: 0
            y: control.height - height / 2
        }
        Text {
            text: "R"
            color: "white"
            font.pixelSize: 7
            x: control.width - width
            y: control.height - height / 2
        }
    }

    handle: Rectangle {
        width: 2
        height: control.pointerLength
        x: control.width / 2 - width / 2
        y: control.height / 2 - control.diameter / 2
        color: "#2d2d2d"
        antialiasing: true
        transform: Rotation {
            origin.x: 1
            origin.y: control.diameter / 2
            angle: control.angle
        }
    }
}
