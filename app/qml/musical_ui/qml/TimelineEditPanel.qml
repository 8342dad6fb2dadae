import QtQuick
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// The timeline; the edit bar is the edit panel's, below it.
Item {
    id: root

    QarnTheme { id: theme }

    property alias timeline: timeline
    property alias timelineControl: timeline
    property bool sfxEnable: true
    property bool oscEnable: true

    implicitHeight: timeline.height

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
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
