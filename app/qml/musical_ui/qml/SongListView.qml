import QtQuick
import QtQuick.Controls
import com.qarnstudio.qarn_ui

// The show's songs with their attacca state. Choosing a row loads the song; clicking
// the state symbol cycles plays -> continue -> skip.
Item {
    id: root

    QarnTheme { id: theme }

    property alias model: list.model
    property alias currentIndex: list.currentIndex
    property int status_col_size: 60
    property int song_num_col_width: 45

    signal currentItemChanged(int index)
    signal attaccaStateChanged(string song_number)

    function listKey(key) {
        return key === Qt.Key_Up || key === Qt.Key_Down || key === Qt.Key_Return || key === Qt.Key_Enter
    }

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
        onCurrentIndexChanged: root.currentItemChanged(currentIndex)

        // From the keyboard as with the mouse: Up and Down choose the song above or below,
        // which loads it; Return and Enter choose the first when none is chosen. Neither plays.
        // The list keeps these keys while it has the focus, also at its ends.
        activeFocusOnTab: true
        keyNavigationEnabled: false
        Keys.onShortcutOverride: (event) => { event.accepted = root.listKey(event.key) }
        Keys.onPressed: (event) => {
            if (!root.listKey(event.key))
                return
            event.accepted = true
            if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                if (count === 0)
                    return
                const next = currentIndex < 0 ? 0 : Math.max(0, Math.min(count - 1, currentIndex + (event.key === Qt.Key_Up ? -1 : 1)))
                if (next !== currentIndex) {
                    currentIndex = next
                    positionViewAtIndex(next, ListView.Contain)
                    
                }
            } else {
                if (currentIndex < 0 && count > 0)
                    currentIndex = 0
            }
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
                    list.currentIndex = row.index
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
}
