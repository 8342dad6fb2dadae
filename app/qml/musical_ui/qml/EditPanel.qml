import QtQuick
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// The lower panel: the lists of songs, markers and events, and the mixer. The main
// window re-emits its edit buttons with tick positions.
Item {
    id: root

    QarnTheme { id: theme }

    property bool showMixer: false
    property bool oscEnable: true
    property bool sfxEnable: false
    property bool adminPermission: false
    property alias mixer: mixer

    signal caesuraButtonPressed()
    signal markerButtonPressed()
    signal oscButtonPressed()
    signal primarySFXButtonPressed()
    signal skipButtonPressed()
    signal vampButtonPressed()
    signal cutButtonPressed()
    signal transposeButtonPressed()
    signal tempoButtonPressed()
    signal repeatButtonPressed()
    signal clickButtonPressed()
    signal ambientSFXButtonPressed()
    signal songIndexChanged(int index)

    function setAdminPermission(admin) { root.adminPermission = admin }

    RowLayout {
        anchors.fill: parent
        spacing: 1
        Rectangle {
            objectName: "lists"
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: theme.default_bg_unselected_color
            Text {
                anchors.centerIn: parent
                text: "Songs, markers and events"
                color: theme.dim_text_color
                font: theme.default_font
            }
        }
        MixerView {
            id: mixer
            objectName: "mixer"
            visible: root.showMixer
            Layout.preferredWidth: root.showMixer ? parent.width * 0.4 : 0
            Layout.fillHeight: true
        }
    }
}
