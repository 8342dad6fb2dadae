import QtQuick
import QtQuick.Controls

// The edit panel's tab bar: its bottom line stays open under the current tab, which so
// seems to join the page below.
Item {
    id: root

    QarnTheme { id: theme }

    default property alias contents: bar.contentData
    property alias currentIndex: bar.currentIndex
    property alias tabBar: bar

    readonly property Item currentTab: bar.currentItem

    implicitHeight: Math.floor(row.implicitHeight)
    implicitWidth: row.implicitWidth

    Row {
        id: row
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: bar
            spacing: 0
            font: theme.default_font
            currentIndex: 4
            background: Rectangle { color: theme.default_bg_unselected_color }
        }

        Rectangle {
            width: Math.max(0, root.width - bar.width)
            height: bar.height
            color: theme.default_bg_unselected_color
            Rectangle {
                y: parent.height - theme.bevel_width
                width: parent.width
                height: theme.bevel_width
                color: theme.bevel_light_color
            }
            Rectangle {
                y: parent.height - 2 * theme.bevel_width
                width: parent.width
                height: theme.bevel_width
                color: theme.bevel_dark_color
            }
        }
    }

    // With no current tab the line runs closed under all tabs.
    Rectangle {
        objectName: "baselineLeft"
        z: 10
        x: 0
        y: root.height - 1
        height: 1
        width: root.currentTab ? root.currentTab.x : bar.contentWidth + 1
        color: theme.bevel_light_color
    }
    Rectangle {
        objectName: "baselineRight"
        z: 10
        x: root.currentTab ? root.currentTab.x + root.currentTab.width : 0
        y: root.height - 1
        height: 1
        width: root.currentTab ? Math.max(0, bar.contentWidth + 1 - x) : 0
        color: theme.bevel_light_color
    }
}
