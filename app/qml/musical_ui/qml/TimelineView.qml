import QtQuick
import QtQuick.Controls
import com.qarnstudio.qarn_ui

// The song's timeline: a label column, then a strip that scrolls and zooms, holding
// the bar and beat row, eight rows of items, the playhead and the selection band.
// Positions are view units of ticksPerUnit ticks; the controller fills the rows. The
// controllers find it as "timelineControl".
Rectangle {
    id: root

    QarnTheme { id: theme }

    property int rowSize: 16
    property int rowSpacing: 10
    property real scaleDeltaHighRes: 1.0
    property real minScale: 0.15
    property real maxScale: 4.0
    property real viewScale: 1.0
    property real scrollDelta: 1.0
    // Pixels a wheel step without Ctrl scrolls.
    readonly property int wheelStepPixels: 25
    property bool enableZoomAnimation: false
    property alias keyMarkersBar: keyRow
    property alias tempoMarkersBar: tempoRow
    property alias meterMarkersBar: meterRow
    property alias markersBar: markerRow
    property alias editsBar: editRow
    property alias sfxBar: sfxRow
    property alias ambientSfxBar: ambientRow
    property alias effectBar: sfxRow
    // Ticks of one view unit: the controller sets it from the song's resolution, so that a
    // quarter note is as wide in every song. Until it does (0), every tick is in unit 0.
    property real ticksPerUnit
    property int selectionStart: 0
    property int selectionEnd: 0
    // The selection's ends in ticks: a unit holds many ticks, and a bar or beat a range
    // was put on can lie nearer the unit's next bar or beat than its first tick does.
    property int selectionStartTick: 0
    property int selectionEndTick: 0
    property bool selecting: false
    property int selectingStart: 0
    property bool selectionActive: false
    property alias playheadItem: playhead
    property alias barsRegion: barsRegion
    property int baseWidth: 1000
    readonly property int paddingBeforeTimelineStart: 30
    property int viewStart: flick.contentX / viewScale
    property int viewEnd: (flick.contentX - paddingBeforeTimelineStart + flick.width) / viewScale
    property bool sfxEnable: false
    property alias contentX: flick.contentX
    // The song's end in view units: the content holds 200 units of room beyond it.
    readonly property int songEnd: Math.max(0, baseWidth - 200)
    // Pixels of the strip kept beyond the song's end when it is scrolled to the end, so
    // the double end bar stands clear of the right edge's shadow.
    readonly property int endMargin: 20
    // The furthest the strip scrolls: with the song's end at the right edge, no blank
    // strip past the song shows while the song is wider than the view.
    readonly property real maxContentX: scrollLimit()

    // A range dragged out, in ticks where the pointer was pressed and let go (finer than
    // whole view units); the controller puts its ends on the nearest bar or beat.
    signal rangeSelected(int startTick, int endTick)
    signal setViewStart(int val)
    signal timelineScaleChanged(double val, bool initializing)
    signal timelineClicked(int pos)

    onSetViewStart: (val) => { flick.contentX = val * viewScale }
    onViewScaleChanged: {
        keepPlaceThroughZoom(laidOutScale, viewScale)
        laidOutScale = viewScale
        timelineScaleChanged(viewScale, false)
    }
    onMaxContentXChanged: if (flick.contentX > maxContentX) flick.contentX = maxContentX

    // The scale the strip's scroll position was laid out for.
    property real laidOutScale: 1.0

    // From the values themselves, not from maxContentX: a handler of a scale change may
    // run before that binding has followed it.
    function scrollLimit() {
        return Math.max(0, paddingBeforeTimelineStart + songEnd * viewScale + endMargin - flick.width)
    }
    function boundedContentX(x) { return Math.max(0, Math.min(x, scrollLimit())) }

    // A playhead in view keeps its place on the screen through a zoom; otherwise the
    // view position at the left keeps its place.
    function keepPlaceThroughZoom(oldScale, newScale) {
        if (!(oldScale > 0) || oldScale === newScale) return
        const onScreen = paddingBeforeTimelineStart + playhead.basePos * oldScale - flick.contentX
        if (onScreen >= 0 && onScreen <= flick.width)
            flick.contentX = boundedContentX(paddingBeforeTimelineStart + playhead.basePos * newScale - onScreen)
        else
            flick.contentX = boundedContentX(flick.contentX / oldScale * newScale)
    }

    // A song load or another change log leaves no selection of the song before.
    function clearSelection() {
        selecting = false
        selectionActive = false
        selectingStart = 0
        selectionStart = 0
        selectionEnd = 0
        selectionStartTick = 0
        selectionEndTick = 0
    }

    // The unit a tick lies in, and a unit's first whole tick: the same sums as the
    // controllers' (timeline_units.h), so both agree on every tick. The slack lands a
    // quotient a hair short of a whole unit on it.
    function unitsOf(tick) { return ticksPerUnit > 0 ? Math.floor(tick / ticksPerUnit + 1e-9) : 0 }
    function tickOf(units) { return Math.ceil(units * ticksPerUnit - 1e-9) }

    // An end of the selection in ticks: its own tick while that still lies in the unit
    // shown, else the unit's first tick.
    function selectionTick(units, tick) { return unitsOf(tick) === units ? tick : tickOf(units) }

    // A pixel position inside the content as a tick.
    function calculateScaledPosition(position) { return position / viewScale * ticksPerUnit }

    function zoomin(delta, animate) { zoomTo(viewScale + delta >= maxScale ? maxScale : viewScale + delta, animate) }
    function zoomout(delta, animate) { zoomTo(viewScale - delta <= minScale ? minScale : viewScale - delta, animate) }
    function zoomTo(target, animate) {
        zoomAnimation.stop()
        if (animate) {
            zoomAnimation.to = target
            zoomAnimation.start()
        } else {
            viewScale = target
        }
    }

    NumberAnimation {
        id: zoomAnimation
        target: root
        property: "viewScale"
        duration: 250
        easing.type: Easing.InOutQuad
    }

    color: theme.default_bg_color

    readonly property var rowNames: sfxEnable
        ? ["Bars:Beats", "Key", "Tempo", "Meter", "Markers", "Events", "Primary FX", "Ambient FX"]
        : ["Bars:Beats", "Key", "Tempo", "Meter", "Markers", "Events", "Effects"]

    Column {
        id: labels
        x: 0
        y: 8
        width: 90
        spacing: root.rowSpacing
        Repeater {
            model: root.rowNames
            Text {
                width: 90 - 8
                height: root.rowSize
                text: modelData
                horizontalAlignment: Text.AlignRight
                verticalAlignment: Text.AlignVCenter
                color: theme.default_text_color
                font: theme.small_font
            }
        }
        Row {
            spacing: 5
            anchors.right: parent.right
            anchors.rightMargin: 8
            FlatButton {
                objectName: "zoomOutButton"
                text: "-"
                width: 30
                toolTip.text: "Zoom out timeline"
                onClicked: root.zoomout(0.6, true)
            }
            FlatButton {
                objectName: "zoomInButton"
                text: "+"
                width: 30
                toolTip.text: "Zoom in timeline"
                onClicked: root.zoomin(0.6, true)
            }
        }
    }

    Flickable {
        id: flick
        objectName: "timelineFlickable"
        x: 90
        width: root.width - 90
        height: root.height - 20
        clip: true
        interactive: false
        contentWidth: root.baseWidth * root.viewScale + root.paddingBeforeTimelineStart
        contentHeight: height
        // Whoever scrolls (the controller, the wheel, a drag, the scroll bar), the view
        // never shows blank beyond the song's end.
        onContentXChanged: {
            const bounded = root.boundedContentX(contentX)
            if (bounded !== contentX) contentX = bounded
        }

        // Drawn once with the empty view, under the opaque band below: the first region
        // with rounded, smoothed corners costs a software renderer a long first frame, so
        // that cost falls when the window is made rather than when a song is shown.
        // Keeps the region's look exactly (radius, border, opacity) so the same drawing
        // is prepared.
        Rectangle {
            objectName: "regionWarmUp"
            x: 4
            y: 8
            width: 20
            height: root.rowSize
            opacity: 0.7
            color: "#6e3493"
            border.width: 1
            border.color: Qt.lighter(color, 1.1)
            radius: 3
        }

        Rectangle {
            x: 0
            width: root.paddingBeforeTimelineStart
            height: flick.height
            color: "#2b2b2b"
        }

        Item {
            id: content
            x: root.paddingBeforeTimelineStart
            width: root.baseWidth * root.viewScale
            height: flick.height

            MouseArea {
                id: strip
                objectName: "timelineStrip"
                x: -root.paddingBeforeTimelineStart
                width: parent.width + root.paddingBeforeTimelineStart
                height: parent.height
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                property real dragStartX: 0
                property real dragStartContentX: 0
                // Where the left button went down, in ticks.
                property int anchorTick: 0
                function unitsAt(mx) { return Math.round((mx - root.paddingBeforeTimelineStart) / root.viewScale) }
                function ticksAt(mx) { return Math.max(0, Math.round((mx - root.paddingBeforeTimelineStart) / root.viewScale * root.ticksPerUnit)) }
                onPressed: (mouse) => {
                    if (mouse.button === Qt.RightButton) {
                        dragStartX = mouse.x + flick.contentX
                        dragStartContentX = flick.contentX
                        return
                    }
                    const p = unitsAt(mouse.x)
                    anchorTick = ticksAt(mouse.x)
                    root.selectionActive = !(root.selectionActive && p >= root.selectionStart && p <= root.selectionEnd)
                    root.selectingStart = p
                    root.selectionStart = p
                    root.selectionEnd = p
                    root.selectionStartTick = root.tickOf(p)
                    root.selectionEndTick = root.tickOf(p)
                    root.selecting = true
                }
                onPositionChanged: (mouse) => {
                    if (mouse.buttons & Qt.RightButton) {
                        const moved = mouse.x + flick.contentX - dragStartX
                        flick.contentX = root.boundedContentX(dragStartContentX - moved)
                        return
                    }
                    if (!root.selecting) return
                    const q = unitsAt(mouse.x)
                    root.selectionStart = Math.min(q, root.selectingStart)
                    root.selectionEnd = Math.max(q, root.selectingStart)
                    root.selectionStartTick = root.tickOf(root.selectionStart)
                    root.selectionEndTick = root.tickOf(root.selectionEnd)
                }
                onReleased: (mouse) => {
                    if (mouse.button !== Qt.LeftButton || !root.selecting) return
                    root.selecting = false
                    if (root.selectionStart === root.selectionEnd) {
                        root.selectionActive = false
                        root.timelineClicked(unitsAt(mouse.x))
                    } else {
                        root.selectionActive = true
                        const endTick = ticksAt(mouse.x)
                        root.rangeSelected(Math.min(anchorTick, endTick), Math.max(anchorTick, endTick))
                    }
                }
                onWheel: (wheel) => {
                    if (wheel.modifiers & Qt.ControlModifier) {
                        if (wheel.angleDelta.y > 0) root.zoomin(root.scaleDeltaHighRes / 12, false)
                        else root.zoomout(root.scaleDeltaHighRes / 12, false)
                        return
                    }
                    if (wheel.angleDelta.y === 0) return
                    const dx = wheel.angleDelta.x, dy = wheel.angleDelta.y
                    const d = Math.abs(dx) >= Math.abs(dy) ? dx : dy
                    flick.contentX = root.boundedContentX(flick.contentX + (d < 0 ? -root.wheelStepPixels : root.wheelStepPixels))
                }
            }

            Item {
                id: barsRegion
                objectName: "barsRegion"
                anchors.fill: parent
                property int audioFadeRegionWidth: 0
                property int audioFadeRegionPos: 0
                property int audioInRegionWidth: 0
                property int audioInRegionPos: 0
                property int audioOutRegionWidth: 0
                property int audioOutRegionPos: 0
                property bool shiftRegion: true
                property int doubleBarIndicatorWidth: 4
                property color audioRegionColor: "#2b2b2b"
                property color audioRegionColorFaded: Qt.rgba(audioRegionColor.r, audioRegionColor.g, audioRegionColor.b, 0.15)
                property alias audioFadeBoxControl: fadeBox
                property alias audioInBoxControl: inBox
                property alias audioutBoxControl: outBox

                Rectangle {
                    id: fadeBox
                    objectName: "audioFadeBox"
                    x: barsRegion.audioFadeRegionPos * root.viewScale + (barsRegion.shiftRegion ? barsRegion.doubleBarIndicatorWidth : 0)
                    width: Math.max(0, barsRegion.audioFadeRegionWidth * root.viewScale - (barsRegion.shiftRegion ? barsRegion.doubleBarIndicatorWidth : 0))
                    height: parent.height
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: barsRegion.audioRegionColor }
                        GradientStop { position: 1; color: barsRegion.audioRegionColorFaded }
                    }
                }
                Rectangle {
                    id: outBox
                    objectName: "audioOutBox"
                    x: barsRegion.audioOutRegionPos * root.viewScale
                    width: barsRegion.audioOutRegionWidth * root.viewScale
                    height: parent.height
                    color: barsRegion.audioRegionColor
                }
                Rectangle {
                    id: inBox
                    objectName: "audioInBox"
                    x: barsRegion.audioInRegionPos * root.viewScale
                    width: barsRegion.audioInRegionWidth * root.viewScale
                    height: parent.height
                    color: barsRegion.audioRegionColor
                }
            }

            Item { id: barBeatRow; y: 8; width: parent.width; height: root.rowSize }
            Item { id: keyRow; objectName: "keyRow"; y: 8 + 1 * (root.rowSize + root.rowSpacing); width: parent.width; height: root.rowSize }
            Item { id: tempoRow; objectName: "tempoRow"; y: 8 + 2 * (root.rowSize + root.rowSpacing); width: parent.width; height: root.rowSize }
            Item { id: meterRow; objectName: "meterRow"; y: 8 + 3 * (root.rowSize + root.rowSpacing); width: parent.width; height: root.rowSize }
            Item { id: markerRow; objectName: "markerRow"; y: 8 + 4 * (root.rowSize + root.rowSpacing); width: parent.width; height: root.rowSize }
            Item { id: editRow; objectName: "editRow"; y: 8 + 5 * (root.rowSize + root.rowSpacing); width: parent.width; height: root.rowSize }
            // Cues stay above the ambient bars where both share the one "Effects" row.
            Item { id: sfxRow; objectName: "sfxRow"; y: 8 + 6 * (root.rowSize + root.rowSpacing); z: 1; width: parent.width; height: root.rowSize }
            // A row of its own ("Ambient FX") only where the labels name one; otherwise
            // the ambient bars lie in the "Effects" row with the cues.
            Item {
                id: ambientRow
                objectName: "ambientRow"
                y: 8 + (root.sfxEnable ? 7 : 6) * (root.rowSize + root.rowSpacing)
                width: parent.width
                height: root.rowSize
            }

            Playhead {
                id: playhead
                objectName: "playhead"
                z: 100000
                viewScale: root.viewScale
            }

            // The band alone is too faint to be seen over a whole song: its two ends and
            // its top edge are marked plainly, the ends as lines with a tab pointing into
            // the selection, each drawn inside it so that an end at the song's start or end
            // stays in view. Under the playhead, which can stand on an end.
            Item {
                id: selectionMarks
                objectName: "selectionMarks"
                visible: selectionBand.visible
                x: selectionBand.x
                width: selectionBand.width
                height: parent.height
                z: 99999
                readonly property color markColor: "silver"
                Rectangle { objectName: "selectionTopEdge"; width: parent.width; height: 3; color: selectionMarks.markColor }
                Rectangle { objectName: "selectionStartMark"; width: 2; height: parent.height; color: selectionMarks.markColor }
                Rectangle { width: 7; height: 8; color: selectionMarks.markColor }
                Rectangle { objectName: "selectionEndMark"; x: parent.width - width; width: 2; height: parent.height; color: selectionMarks.markColor }
                Rectangle { x: parent.width - width; width: 7; height: 8; color: selectionMarks.markColor }
            }

            Rectangle {
                id: selectionBand
                objectName: "selectionBand"
                visible: root.selectionActive || root.selecting
                x: root.selectionStart * root.viewScale
                width: Math.max(1, (root.selectionEnd - root.selectionStart) * root.viewScale)
                height: parent.height
                color: "silver"
                opacity: 0.10
                z: 150000
            }
        }
    }

    ScrollBar {
        id: hbar
        objectName: "timelineScrollBar"
        x: flick.x
        y: flick.y + flick.height
        width: flick.width
        height: 20
        orientation: Qt.Horizontal
        hoverEnabled: true
        policy: ScrollBar.AsNeeded
        active: hovered || pressed
        // Over the part of the strip that can be shown: up to the song's end.
        readonly property real span: root.maxContentX + flick.width
        size: span > 0 ? Math.min(1, flick.width / span) : 1
        position: span > 0 ? flick.contentX / span : 0
        onPositionChanged: if (!flick.moving && pressed) flick.contentX = root.boundedContentX(position * span)
        contentItem: Rectangle {
            implicitHeight: 8
            radius: 4
            color: hbar.pressed ? theme.default_selected_color_intense_opaque : "#5a5a5a"
            opacity: hbar.active ? 1 : 0.4
        }
    }

    // Shadows along the label column and the right edge.
    Rectangle {
        x: 90; y: 0; width: 18; height: flick.height
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#A0000000" }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    Rectangle {
        x: root.width - 18; y: 0; width: 18; height: flick.height
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: "#A0000000" }
        }
    }
}
