import QtQuick
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// The lower panel: the edit bar over the song list, the marker list (or the mixer) and
// the event list with the change log's version. The main window re-emits the bar's
// buttons with tick positions.
Item {
    id: root

    QarnTheme { id: theme }

    property alias songListControl: songList
    property alias markerListControl: markerList
    property alias eventListControl: eventList
    property alias editBarControl: editBar
    property alias logVersionText: versionLabel.text
    property alias mixerControl: mixer
    // The window's name for the mixer item.
    property alias mixer: mixer
    property bool sfxEnable: false
    property bool oscEnable: true
    property bool showMixer: false

    signal markerSelected(int index)
    signal caesuraButtonPressed()
    signal cutButtonPressed()
    signal markerButtonPressed()
    signal skipButtonPressed()
    signal vampButtonPressed()
    signal oscButtonPressed()
    signal transposeButtonPressed()
    signal tempoButtonPressed()
    signal repeatButtonPressed()
    signal clickButtonPressed()
    signal primarySFXButtonPressed()
    signal ambientSFXButtonPressed()
    signal editSelectedMarkerItem()
    signal editSelectedEventItem()
    signal songIndexChanged()

    function setAdminPermission(admin) { editBar.enabled = admin }

    TimeLineEditorBar {
        id: editBar
        objectName: "editBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.rightMargin: 15
        enabled: false
        sfxEnable: root.sfxEnable
        enableOsc: root.oscEnable
        onCaesuraButton: root.caesuraButtonPressed()
        onClickButton: root.clickButtonPressed()
        onCutButton: root.cutButtonPressed()
        onMarkerButton: root.markerButtonPressed()
        onRepeatButton: root.repeatButtonPressed()
        onSkipButton: root.skipButtonPressed()
        onTempoScaleButton: root.tempoButtonPressed()
        onTransposeButton: root.transposeButtonPressed()
        onVampButton: root.vampButtonPressed()
        onOscButton: root.oscButtonPressed()
        onPrimarySFXButton: root.primarySFXButtonPressed()
        onAmbientSFXButton: root.ambientSFXButtonPressed()
    }

    Row {
        id: panels
        anchors.top: editBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        spacing: theme.bevel_width
        readonly property real panelWidth: Math.floor((width - 2 * spacing - theme.bevel_width - 1) / 3)

        // Songs.
        Rectangle {
            objectName: "songPanel"
            width: panels.panelWidth
            height: parent.height
            x: theme.bevel_width + 1
            color: theme.default_bg_color
            BasicBevel {}
            CustomTabBar {
                id: songTabs
                width: parent.width
                currentIndex: 0
                CustomTabButton {
                    text: "Playlist"
                    source: "qrc:/images/single_note.svg"
                    toolTip.text: "List of songs"
                }
            }
            SongListView {
                id: songList
                objectName: "songList"
                anchors.top: songTabs.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                onCurrentItemChanged: root.songIndexChanged()
            }
        }

        // Markers, or the mixer.
        Rectangle {
            objectName: "markerPanel"
            width: panels.panelWidth
            height: parent.height
            color: theme.default_bg_color
            BasicBevel {}
            CustomTabBar {
                id: markerTabs
                width: parent.width
                currentIndex: root.showMixer ? 1 : 0
                CustomTabButton {
                    objectName: "markerTab"
                    text: "Marker List"
                    source: "qrc:/images/marker.svg"
                    toolTip.text: "Reference markers pre-set to match the score"
                    showHoverEffect: root.showMixer
                }
                CustomTabButton {
                    objectName: "mixerTab"
                    text: "Mixer  "
                    source: "qrc:/images/mixer.svg"
                    iconScale: 1.4
                    toolTip.text: "Control individual output streams"
                    showHoverEffect: true
                    visible: root.showMixer
                    width: visible ? implicitWidth * 1.3 : 0
                }
            }
            StackLayout {
                anchors.top: markerTabs.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                currentIndex: markerTabs.currentIndex
                MarkerListView {
                    id: markerList
                    objectName: "markerList"
                    onItemClicked: root.markerSelected(markerList.currentIndex)
                    onEditSelectedItem: root.editSelectedMarkerItem()
                }
                MixerView {
                    id: mixer
                    objectName: "mixer"
                }
            }
        }

        // Events.
        Rectangle {
            objectName: "eventPanel"
            width: panels.width - 2 * panels.panelWidth - 2 * panels.spacing - theme.bevel_width - 1
            height: parent.height
            color: theme.default_bg_color
            BasicBevel {}
            CustomTabBar {
                id: eventTabs
                width: parent.width
                currentIndex: 0
                CustomTabButton {
                    text: "Event List"
                    source: "qrc:/images/list.svg"
                    toolTip.text: "Pre-set and Custom Events. Color coded by function"
                }
            }
            Text {
                id: versionLabel
                objectName: "logVersion"
                anchors.right: eventTabs.right
                anchors.rightMargin: 20
                anchors.verticalCenter: eventTabs.verticalCenter
                z: 20
                text: "Log v0.0"
                color: theme.default_text_header_color
                font: theme.default_font
            }
            EventListView {
                id: eventList
                objectName: "eventList"
                anchors.top: eventTabs.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                enableOsc: root.oscEnable
            }
        }
    }
}
