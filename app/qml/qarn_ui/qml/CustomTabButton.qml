import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects

// A tab of CustomTabBar: icon and label, bold while selected, with an optional stripe.
TabButton {
    id: control

    QarnTheme { id: theme }

    text: qsTr("Tab")
    readonly property bool isSelected: TabBar.tabBar !== null && TabBar.tabBar.currentIndex === TabBar.index
    property url source
    property real iconScale: 1.0
    property bool showHoverEffect: false
    property color selectedColor: "transparent"
    property color hoverColor: "dimgray"
    property alias toolTip: tip

    width: Math.floor(contentItem.implicitWidth * 1.3)
    font.bold: isSelected
    padding: 0

    contentItem: Item {
        implicitHeight: Math.floor(1.5 * label.implicitHeight)
        implicitWidth: Math.floor(icon.width + 1.2 * metrics.advanceWidth)

        TextMetrics {
            id: metrics
            font: theme.default_font
            text: control.text
        }

        Row {
            anchors.centerIn: parent
            Image {
                id: icon
                anchors.verticalCenter: parent.verticalCenter
                source: control.source
                sourceSize.height: 0.8 * label.implicitHeight * control.iconScale
                visible: source.toString() !== ""
                layer.enabled: visible
                layer.effect: ColorOverlay {
                    color: !control.enabled ? "gray" : (control.isSelected ? "white" : "gray")
                }
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.font
                color: control.isSelected ? theme.tab_selected_text_color : theme.default_text_header_color
            }
        }
    }

    background: Rectangle {
        color: (control.hovered && control.showHoverEffect) ? theme.default_bg_hover_color
               : (control.isSelected ? theme.default_bg_color : theme.default_bg_unselected_color)

        BasicBevel { hide_bottom: true }

        Rectangle {
            objectName: "stripe"
            width: parent.width
            height: 3
            visible: control.isSelected || control.hovered
            color: (control.showHoverEffect && control.hovered && control.isSelected) ? "white"
                   : control.isSelected ? control.selectedColor
                   : (control.showHoverEffect && control.hovered) ? control.hoverColor
                   : "transparent"
        }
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
        // The focus mark, just inside the tab's edge.
        FocusRing {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: 1
            radius: 0
            visible: control.activeFocus
        }
    }

    QarnToolTip {
        id: tip
        visible: control.hovered && text !== ""
    }
}
