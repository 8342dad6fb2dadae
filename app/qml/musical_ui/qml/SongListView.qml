import QtQuick
import QtQuick.Controls
import com.qarnstudio.qarn_ui

// The show's songs with their attacca state. Choosing a row (a click, or Return on the
// highlighted one) loads the song; Up and Down only move the highlight, so that an arrow
// meant for something else never stops the show. The state of the highlighted song is a
// Tab stop of its own after the rows: Space or Return there cycles it as a click on its
// symbol does (plays -> continue -> skip).
Item {
    id: root

    QarnTheme { id: theme }

    property alias model: list.model
    // The chosen row, the loaded song's: set by a choice or by the controller when a song
    // loads, and announced with currentItemChanged.
    property int currentIndex: -1
    property int status_col_size: 60
    property int song_num_col_width: 45

    signal currentItemChanged(int index)
    signal attaccaStateChanged(string song_number)

    onCurrentIndexChanged: {
        list.currentIndex = currentIndex
        root.currentItemChanged(currentIndex)
    }

    // Loads the row's song; a row already chosen is announced again (the controller loads
    // nothing when it is the loaded song).
    function choose(index) {
        if (index === currentIndex)
            root.currentItemChanged(index)
        else
            currentIndex = index
    }
    function plainKey(event) { return (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier }
    function listKey(event) {
        const key = event.key
        return plainKey(event) && (key === Qt.Key_Up || key === Qt.Key_Down || key === Qt.Key_Return || key === Qt.Key_Enter)
    }
    function stateKey(event) {
        const key = event.key
        return plainKey(event) && (key === Qt.Key_Up || key === Qt.Key_Down || key === Qt.Key_Space
                                   || key === Qt.Key_Return || key === Qt.Key_Enter)
    }
    // Up and Down: the highlight to the row above or below (the first when none is).
    function moveHighlight(key) {
        if (list.count === 0)
            return
        const at = list.currentIndex
        const next = at < 0 ? 0 : Math.max(0, Math.min(list.count - 1, at + (key === Qt.Key_Up ? -1 : 1)))
        if (next !== at) {
            list.currentIndex = next
            list.positionViewAtIndex(next, ListView.Contain)
        }
    }
    function highlightedSong() {
        const item = list.currentItem
        return item && item.song_number !== undefined ? item.song_number : ""
    }

    // A highlight the keys moved and nothing chose goes back to the loaded song once the
    // keyboard leaves the list.
    readonly property bool keysInside: list.activeFocus || stateKeys.activeFocus
    onKeysInsideChanged: if (!keysInside) list.currentIndex = currentIndex

    Rectangle {
        id: header
        width: parent.width
        height: 35
        color: theme.default_bg_color
        Row {
            anchors.verticalCenter: parent.verticalCenter
            Text {
                width: root.song_num_col_width
                horizontalAlignment: Text.AlignHCenter
                text: "#"
                color: theme.default_text_header_color
                font: theme.default_font
            }
            Text {
                width: root.status_col_size
                horizontalAlignment: Text.AlignHCenter
                text: "State"
                color: theme.default_text_header_color
                font: theme.default_font
            }
            Text {
                text: "Song Name"
                color: theme.default_text_header_color
                font: theme.default_font
            }
        }
        Rectangle { y: parent.height - 2 * theme.bevel_width; width: parent.width; height: theme.bevel_width; color: theme.bevel_dark_color }
        Rectangle { y: parent.height - theme.bevel_width; width: parent.width; height: theme.bevel_width; color: theme.bevel_light_color }
    }

    ListView {
        id: list
        objectName: "songList"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        currentIndex: -1
        boundsBehavior: Flickable.StopAtBounds
        highlightMoveDuration: 250
        highlightFollowsCurrentItem: true
        highlight: Rectangle { color: theme.default_selected_color }
        ScrollBar.vertical: CustomScrollBar { policy: ScrollBar.AlwaysOn }

        // The list keeps its keys while it has the focus, also at its ends.
        activeFocusOnTab: true
        keyNavigationEnabled: false
        Keys.onShortcutOverride: (event) => { event.accepted = root.listKey(event) }
        Keys.onPressed: (event) => {
            if (!root.listKey(event))
                return
            event.accepted = true
            if (event.key === Qt.Key_Up || event.key === Qt.Key_Down)
                root.moveHighlight(event.key)
            else if (currentIndex >= 0)
                root.choose(currentIndex)
            else if (count > 0)
                currentIndex = 0
        }
        // Two placeholder rows until the controller sets the songs.
        model: ListModel {
            ListElement { song_number: ""; status: "plays"; song_name: "" }
            ListElement { song_number: ""; status: "plays"; song_name: "" }
        }

        delegate: Item {
            id: row
            required property int index
            required property string song_number
            required property string status
            required property string song_name
            width: ListView.view.width
            height: 25

            MouseArea {
                anchors.fill: parent
                onClicked: {
                    root.choose(row.index)
                    list.forceActiveFocus(Qt.MouseFocusReason)
                }
            }
            Row {
                height: parent.height
                Text {
                    width: root.song_num_col_width
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: row.song_number
                    color: "white"
                    font: theme.default_font
                }
                Item {
                    width: root.status_col_size
                    height: parent.height
                    Image {
                        objectName: "stateSymbol"
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        sourceSize: Qt.size(40, 40)
                        fillMode: Image.PreserveAspectFit
                        visible: row.song_number !== ""
                        source: row.status === "x" ? "qrc:/images/x.svg"
                              : row.status === "continue" ? "qrc:/images/down.svg" : "qrc:/images/check.svg"
                    }
                    MouseArea {
                        id: stateArea
                        anchors.fill: parent
                        hoverEnabled: true
                        enabled: row.song_number !== ""
                        onClicked: root.attaccaStateChanged(row.song_number)
                    }
                    QarnToolTip {
                        delay: 500
                        visible: stateArea.containsMouse
                        text: row.status === "x" ? "Skip song"
                            : row.status === "continue" ? "Auto-play next song (attacca)" : "Play song when cued"
                    }
                }
                Text {
                    width: row.width - root.song_num_col_width - root.status_col_size - 40
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.song_name
                    color: "white"
                    font: theme.default_font
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
    }

    FocusRing {
        objectName: "listFocusRing"
        anchors.fill: list
        radius: 0
        visible: list.activeFocus
    }

    // The highlighted song's state, from the keys: it stands over that row's symbol.
    Item {
        id: stateKeys
        objectName: "stateKeys"
        activeFocusOnTab: list.count > 0
        x: list.x + root.song_num_col_width
        y: list.y + (list.currentItem ? Math.max(0, Math.min(list.height - height, list.currentItem.y - list.contentY)) : 0)
        width: root.status_col_size
        height: 25
        Keys.onShortcutOverride: (event) => { event.accepted = root.stateKey(event) }
        Keys.onPressed: (event) => {
            if (!root.stateKey(event))
                return
            event.accepted = true
            if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                root.moveHighlight(event.key)
            } else if (list.currentIndex < 0) {
                root.moveHighlight(Qt.Key_Down)
            } else if (root.highlightedSong() !== "") {
                root.attaccaStateChanged(root.highlightedSong())
            }
        }
        FocusRing {
            objectName: "stateFocusRing"
            anchors.fill: parent
            visible: stateKeys.activeFocus
        }
    }
}
