import QtQuick
import QtQuick.Controls
import com.qarnstudio.qarn_ui

// The current song's markers: name and bar. A click chooses a marker (the player seeks
// there), a double-click asks to edit it.
Item {
    id: root

    QarnTheme { id: theme }

    property alias model: list.model
    property alias currentIndex: list.currentIndex

    signal currentItemChanged(int index)
    signal itemClicked()
    signal editSelectedItem()

    function listKey(key) {
        return key === Qt.Key_Up || key === Qt.Key_Down || key === Qt.Key_Return || key === Qt.Key_Enter
    }

    Rectangle {
        id: header
        width: parent.width
        height: 35
        color: theme.default_bg_color
        Text {
            x: 10
            width: parent.width - 110
            anchors.verticalCenter: parent.verticalCenter
            text: "Marker Name"
            color: theme.default_text_header_color
            font: theme.default_font
        }
        Text {
            x: parent.width - 100
            width: 100
            anchors.verticalCenter: parent.verticalCenter
            text: "Location"
            color: theme.default_text_header_color
            font: theme.default_font
        }
        Rectangle { y: parent.height - 2 * theme.bevel_width; width: parent.width; height: theme.bevel_width; color: theme.bevel_dark_color }
        Rectangle { y: parent.height - theme.bevel_width; width: parent.width; height: theme.bevel_width; color: theme.bevel_light_color }
    }

    ListView {
        id: list
        objectName: "markerList"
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

        // From the keyboard as with the mouse: Up and Down choose the marker above or below
        // (the first when none is chosen), Return and Enter ask to edit it.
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
                    root.itemClicked()
                }
            } else {
                if (currentIndex >= 0)
                    root.editSelectedItem()
            }
        }

        delegate: Item {
            id: row
            required property int index
            required property string name
            required property string location
            width: ListView.view.width
            height: 25

            Text {
                id: nameText
                x: 10
                width: row.width - 120
                anchors.verticalCenter: parent.verticalCenter
                text: row.name
                color: "white"
                font: theme.default_font
                elide: Text.ElideRight
            }
            Text {
                id: locationText
                x: row.width - 100
                width: 90
                anchors.verticalCenter: parent.verticalCenter
                text: row.location
                color: "white"
                font: theme.default_font
                elide: Text.ElideRight
            }
            MouseArea {
                id: area
                anchors.fill: parent
                hoverEnabled: true
                // Making the row current reports it (once); the click then chooses it.
                onClicked: {
                    list.currentIndex = row.index
                    list.forceActiveFocus(Qt.MouseFocusReason)
                    root.itemClicked()
                }
                onDoubleClicked: root.editSelectedItem()
            }
            QarnToolTip {
                delay: 1000
                timeout: 5000
                visible: area.containsMouse && (nameText.truncated || locationText.truncated)
                text: row.name + "  " + row.location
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
