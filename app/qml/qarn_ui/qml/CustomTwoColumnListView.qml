import QtQuick
import QtQuick.Controls

// A list of rows with two texts side by side (the model's roles "first" and "second"),
// a moving selection bar and keyboard selection that never wraps.
ListView {
    id: list

    QarnTheme { id: theme }

    property int rowHeight: 30
    property var colWidths: [width / 2, width / 2]
    property real leftSpacerWidth: 10

    clip: true
    activeFocusOnTab: true
    headerPositioning: ListView.OverlayHeader
    highlightFollowsCurrentItem: true
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.StopAtBounds
    keyNavigationWraps: false

    // Up and Down move one row; at either end nothing happens.
    Keys.onUpPressed: (event) => {
        if (currentIndex > 0)
            currentIndex = currentIndex - 1
        event.accepted = true
    }
    Keys.onDownPressed: (event) => {
        if (currentIndex < count - 1)
            currentIndex = currentIndex + 1
        event.accepted = true
    }

    Rectangle {
        objectName: "background"
        parent: list
        anchors.fill: parent
        z: -100
        color: Qt.lighter(theme.default_bg_color, 1.25)
    }

    Rectangle {
        objectName: "focusFrame"
        parent: list
        anchors.fill: parent
        z: 100
        color: "transparent"
        border.width: 2
        border.color: theme.default_selected_color_intense
        opacity: 0.7
        visible: list.activeFocus
    }

    highlight: Rectangle {
        objectName: "highlight"
        width: list.currentItem ? list.currentItem.width : 0
        height: list.currentItem ? list.currentItem.height : 0
        color: theme.default_selected_color
    }
    // The list moves the bar with a smoothed animation; the duration governs it.
    highlightMoveDuration: 250
    highlightMoveVelocity: -1

    ScrollBar.vertical: CustomScrollBar { objectName: "scrollBar" }

    delegate: Item {
        id: row
        required property int index
        required property string first
        required property string second
        readonly property bool isCurrent: ListView.isCurrentItem

        width: parent ? list.contentItem.width : 125
        height: list.rowHeight

        FocusHighlight {
            anchors.fill: parent
            visible: list.activeFocus && row.isCurrent
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            hoverEnabled: true
            onClicked: {
                list.currentIndex = row.index
                list.forceActiveFocus()
            }
        }

        Row {
            Item { width: list.leftSpacerWidth; height: 20 }
            Text {
                objectName: "firstText"
                width: list.colWidths[0]
                height: list.rowHeight
                verticalAlignment: Text.AlignVCenter
                font: theme.default_font
                elide: Text.ElideRight
                text: row.first
                color: row.isCurrent ? "white" : theme.default_text_color
            }
            Text {
                objectName: "secondText"
                width: list.colWidths[1]
                height: list.rowHeight
                verticalAlignment: Text.AlignVCenter
                font: theme.default_font
                elide: Text.ElideRight
                text: row.second
                color: row.isCurrent ? "white" : theme.default_text_color
            }
        }
    }
}
