import QtQuick

// A play (green triangle) or stop (red square) button drawn on a canvas. With
// buttonManagesState a click toggles `playing` itself; otherwise the owner binds it.
Item {
    id: root

    property bool playing: false
    property bool buttonManagesState: true

    signal clicked()

    implicitWidth: 24
    implicitHeight: 24

    function handleClick(newState) {
        if (buttonManagesState)
            playing = newState
    }

    onPlayingChanged: {
        canvas.requestPaint()
    }

    Canvas {
        id: canvas
        objectName: "playCanvas"
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.clearRect(0, 0, width, height)
            const w = width
            const h = height
            if (root.playing) {
                ctx.fillStyle = "#d83a3a"
                ctx.fillRect(w / 4, h / 4, w / 2, h / 2)
            } else {
                ctx.fillStyle = "#3ac25a"
                ctx.beginPath()
                ctx.moveTo(w / 4, h / 4)
                ctx.lineTo(w / 4, 3 * h / 4)
                ctx.lineTo(3 * w / 4, h / 2)
                ctx.closePath()
                ctx.fill()
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            root.handleClick(!root.playing)
            root.clicked()
        }
    }
}
