import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects

// A tab with the icon left of a bold label.
TabButton {
    id: control

    QarnTheme { id: theme }

    text: "Tab"
    readonly property bool isSelected: TabBar.tabBar !== null && TabBar.tabBar.currentIndex === TabBar.index
    property int imageMargin: 5
    property url source

    width: implicitWidth * 1.2
    font.bold: true

    contentItem: Item {
        implicitHeight: label.implicitHeight
        implicitWidth: label.implicitWidth + icon.width + control.imageMargin

        Image {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            source: control.source
            sourceSize.height: 0.8 * label.implicitHeight
            layer.enabled: !control.enabled
            layer.effect: ColorOverlay { color: "gray" }
        }
        Text {
            id: label
            x: icon.width + control.imageMargin
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: control.isSelected ? theme.tab_selected_text_color : theme.default_text_header_color
        }
    }

    background: Rectangle {
        color: control.hovered ? theme.default_bg_hover_color
               : (control.isSelected ? theme.default_bg_color : theme.default_bg_unselected_color)
        BasicBevel {}
        Rectangle {
            visible: !control.isSelected
            y: parent.height - 1
            width: parent.width
            height: 1
            color: theme.bevel_light_color
        }
        Rectangle {
            visible: !control.isSelected
            y: parent.height - 2
            width: parent.width
            height: 1
            color: theme.bevel_dark_color
        }
    }
}
