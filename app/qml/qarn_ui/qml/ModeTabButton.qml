import QtQuick
import QtQuick.Controls

// The main window's mode tab: a label with a stripe on top while selected or hovered.
TabButton {
    id: control

    QarnTheme { id: theme }

    text: "Tab"
    readonly property bool isSelected: TabBar.tabBar !== null && TabBar.tabBar.currentIndex === TabBar.index
    property color selectedColor: "white"
    property color hoverColor: "dimgray"

    implicitHeight: 35
    width: implicitWidth * 1.2
    font.pixelSize: 14

    contentItem: Text {
        text: control.text
        font.family: control.font.family
        font.pixelSize: control.font.pixelSize
        font.bold: control.isSelected
        color: !control.enabled ? "dimgray" : (control.isSelected ? "white" : "gray")
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        color: (control.hovered && !control.isSelected) ? Qt.lighter(theme.default_bg_color, 1.3) : "transparent"

        Rectangle {
            objectName: "stripe"
            width: parent.width
            height: 3
            visible: control.isSelected || control.hovered
            color: control.isSelected ? control.selectedColor : control.hoverColor
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            hoverEnabled: true
            cursorShape: (control.hovered && !control.isSelected) ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }
}
