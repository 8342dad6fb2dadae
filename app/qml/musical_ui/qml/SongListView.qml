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
                onClicked: list.currentIndex = row.index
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
}
