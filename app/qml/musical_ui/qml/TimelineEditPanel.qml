import QtQuick
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// The timeline with its edit bar above it.
Item {
    id: root

    QarnTheme { id: theme }

    property alias timeline: timeline
    property bool sfxEnable: false
    property bool oscEnable: true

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
            Layout.fillHeight: true
            sfxEnable: root.sfxEnable
        }
    }
}
