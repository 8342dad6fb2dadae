import QtQuick
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// The timeline with its edit bar above it; the panel is as high as the two.
Item {
    id: root

    QarnTheme { id: theme }

    property alias timeline: timeline
    property alias timelineControl: timeline
    property bool sfxEnable: true
    property bool oscEnable: true

    implicitHeight: 36 + timeline.height

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Rectangle {
            objectName: "editBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 36
            color: theme.default_bg_unselected_color
            signal saveButton()
            signal shareButton()
        }
        TimelineView {
            id: timeline
            objectName: "timeline"
            Layout.fillWidth: true
            Layout.preferredHeight: root.sfxEnable ? 270 : 220
            clip: true
            sfxEnable: root.sfxEnable
            BasicBevel {}
        }
        Item { Layout.fillHeight: true }
    }
}
