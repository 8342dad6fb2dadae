import QtQuick
import QtQuick.Controls
import com.qarnstudio.qarn_ui

// One list of the past-logs window: a title, the column headers "Log Version" and
// "Modified", and rows of a ChangelogListModel ("version", "modified"; the loaded log's
// row says so). An empty list shows `emptyText`.
Item {
    id: root

    QarnTheme { id: theme }

    property alias title: titleText.text
    property alias model: list.model
    property alias currentIndex: list.currentIndex
    property alias listView: list
    property string emptyText: ""

    signal rowClicked(int index)
    // Return or Enter on a chosen row.
    signal rowActivated(int index)

    function listKey(key) {
        return key === Qt.Key_Up || key === Qt.Key_Down || key === Qt.Key_Return || key === Qt.Key_Enter
    }

    // The version column is as wide as its widest text (the header's, a row's with
    // " (loaded)") and a gap, leaving the date its whole width where the list has room
    // for both; what does not fit is elided, never run into the date.
    readonly property int columnGap: 12
    property real widestVersion: versionHeader.implicitWidth
    readonly property real versionColumnWidth: Math.max(list.width * 0.35,
        Math.min(widestVersion, list.width - dateMetrics.advanceWidth - columnGap))

    TextMetrics {
        id: dateMetrics
        font.pixelSize: 14
        text: "Dec 30 2026 12:00 AM"
    }

    Text {
        id: titleText
        anchors.top: parent.top
        anchors.left: parent.left
        color: theme.light_text_color
        font: theme.heavy_label
    }

    Row {
        id: header
        anchors.top: titleText.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        Text {
            id: versionHeader
            width: root.versionColumnWidth
            leftPadding: 6
            rightPadding: root.columnGap
            text: "Log Version"
            elide: Text.ElideRight
            font.bold: true
            font.pixelSize: 14
            color: theme.default_text_header_color
        }
        Text {
            width: list.width - root.versionColumnWidth
            text: "Modified"
            elide: Text.ElideRight
            font.bold: true
            font.pixelSize: 14
            color: theme.default_text_header_color
        }
    }

    Rectangle {
        anchors.top: header.bottom
        anchors.topMargin: 4
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: theme.dark_background_color
        border.color: theme.light_border_color

        Text {
            objectName: "emptyListText"
            anchors.fill: parent
            anchors.margins: 12
            visible: list.count === 0 && root.emptyText !== ""
            text: root.emptyText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 14
            color: theme.default_text_color
        }

        ListView {
            id: list
            objectName: "changelogListView"
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            currentIndex: -1
            highlightMoveDuration: 250
            boundsBehavior: Flickable.StopAtBounds
            highlight: Rectangle { color: theme.default_selected_color_intense_opaque; opacity: 0.6 }
            ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

            // From the keyboard as with the mouse: Up and Down choose the log above or below
            // (the first when none is chosen), Return and Enter load the chosen one.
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
                        root.rowClicked(next)
                    }
                } else {
                    if (currentIndex >= 0)
                        root.rowActivated(currentIndex)
                }
            }

            delegate: Item {
                id: row
                required property int index
                required property string version
                required property string modified
                required property bool loaded
                width: list.width
                height: 30
                Row {
                    anchors.fill: parent
                    Text {
                        objectName: "versionText"
                        width: root.versionColumnWidth
                        height: row.height
                        leftPadding: 6
                        rightPadding: root.columnGap
                        verticalAlignment: Text.AlignVCenter
                        text: row.loaded ? row.version + " (loaded)" : row.version
                        elide: Text.ElideRight
                        onImplicitWidthChanged: root.widestVersion = Math.max(root.widestVersion, implicitWidth)
                        Component.onCompleted: root.widestVersion = Math.max(root.widestVersion, implicitWidth)
                        font.pixelSize: 14
                        font.bold: row.loaded
                        color: row.ListView.isCurrentItem ? "white" : theme.default_text_color
                    }
                    Text {
                        objectName: "modifiedText"
                        width: row.width - root.versionColumnWidth
                        height: row.height
                        verticalAlignment: Text.AlignVCenter
                        text: row.modified
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        color: row.ListView.isCurrentItem ? "white" : theme.default_text_color
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        list.currentIndex = row.index
                        list.forceActiveFocus(Qt.MouseFocusReason)
                        root.rowClicked(row.index)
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
}
