import QtQuick
import QtQuick.Controls
import com.qarnstudio.qarn_ui

// The tracks of the effect library's active-audio model, one ActiveAudioDelegate each:
// pinning, progress, seeking and play/stop. The model's playTrack and stopTrack are
// called from the rows; a seek is passed on as setPosition.
Item {
    id: root

    property alias model: list.model
    property Item background: Rectangle { color: root.theme.default_bg_color }
    property Component delegate: defaultDelegate
    property QarnTheme theme: QarnTheme {}

    signal setPosition(int playerId, real position)

    width: 200
    height: 300
    // The background item, whichever is given, fills a slot under the content.
    function placeBackground() {
        if (root.background) {
            root.background.parent = backgroundSlot
            root.background.anchors.fill = backgroundSlot
        }
    }
    onBackgroundChanged: placeBackground()
    Component.onCompleted: placeBackground()
    Item { id: backgroundSlot; anchors.fill: parent; z: -1 }

    Component {
        id: defaultDelegate
        ActiveAudioDelegate {
            width: list.width - (scrollBar.visible ? scrollBar.width : 0)
            height: 40
            theme: root.theme
            onPlayTrack: (playerId) => list.model.playTrack(playerId)
            onStopTrack: (playerId, isUrgent) => list.model.stopTrack(playerId, isUrgent)
            onSetPosition: (playerId, position) => root.setPosition(playerId, position)
        }
    }

    ListView {
        id: list
        objectName: "activeAudioListView"
        anchors.fill: parent
        spacing: 5
        clip: true
        delegate: root.delegate
        ScrollBar.vertical: CustomScrollBar { id: scrollBar }
    }
}
