import QtQuick
import com.qarnstudio.qarn_ui

// The song's timeline: the controllers find it as "timelineControl". Until the
// timeline is drawn it keeps the selection and playhead that the window reads, in
// view units of 25 ticks.
Rectangle {
    id: root

    QarnTheme { id: theme }

    property real viewScale: 1.0
    property real playheadX: 0
    property bool selectionActive: false
    property real selectionStartX: 0
    property real selectionEndX: 0
    property bool sfxEnable: false
    property bool showAudioTail: false

    function calculateScaledPosition(x) { return x }

    color: theme.dark_background_color

    Text {
        anchors.centerIn: parent
        text: "Timeline"
        color: theme.dim_text_color
        font: theme.default_font
    }
}
