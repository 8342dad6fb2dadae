import QtQuick

// A play (green triangle) or stop (red square) button drawn on a canvas. With
// buttonManagesState a click toggles `playing` itself; otherwise the owner binds it.
// Where its owner puts it in the Tab order, Space, Return and Enter press it.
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
    function press() {
        handleClick(!playing)
        clicked()
    }

    // Taken out of the Tab order, it also lets go of the focus it kept in its scope, so
    // that the list it lies in keeps the keyboard when it is given it again.
    onActiveFocusOnTabChanged: if (!activeFocusOnTab) focus = false
    function pressKey(event) {
        return event.modifiers === Qt.NoModifier
               && (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
    }
    Keys.onShortcutOverride: (event) => { event.accepted = pressKey(event) }
    Keys.onPressed: (event) => {
        if (pressKey(event)) {
            event.accepted = true
            if (!event.isAutoRepeat)
                press()
        }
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
        onClicked: root.press()
    }

    FocusRing {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -2
        visible: root.activeFocus
    }
}
