import QtQuick

// A pie that fills clockwise from 12 o'clock over totalTime seconds, then hides itself.
Rectangle {
    id: root

    property real progress: 0
    property real angle: 0
    property real totalTime: 10.0
    property real startTime: 0
    property alias timer: ticker
    property color pieColor: "#219ebc"
    // Milliseconds since the epoch; tests put a manual clock here.
    property var clock: function() { return Date.now() }

    width: 32
    height: 32
    color: "transparent"
    visible: false

    function start(timeInSec) {
        if (timeInSec > 0) {
            totalTime = timeInSec
            ticker.start()
            visible = true
        }
    }

    function stop() {
        ticker.stop()
        visible = false
    }

    function tick() {
        progress = (clock() - startTime) / 1000 / totalTime
        if (progress >= 1) {
            progress = 1
            stop()
        }
        angle = progress * 360
        canvas.requestPaint()
    }

    Timer {
        id: ticker
        interval: 50
        repeat: true
        onRunningChanged: if (running) root.startTime = root.clock()
        onTriggered: root.tick()
    }

    Canvas {
        id: canvas
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.clearRect(0, 0, width, height)
            ctx.beginPath()
            ctx.moveTo(width / 2, height / 2)
            ctx.arc(width / 2, height / 2, width / 2, -Math.PI / 2, -Math.PI / 2 + root.angle * Math.PI / 180, false)
            ctx.closePath()
            ctx.fillStyle = root.pieColor
            ctx.fill()
        }
    }
}
