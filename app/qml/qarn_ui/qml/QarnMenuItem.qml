import QtQuick
import QtQuick.Controls

// A plain dark menu item showing menuText.
MenuItem {
    id: item

    QarnTheme { id: theme }

    property alias menuText: label.text

    Rectangle {
        anchors.fill: parent
        color: Qt.darker(theme.default_bg_color, 1.1)
        Text {
            id: label
            anchors.fill: parent
            leftPadding: 10
            topPadding: 10
            color: "white"
            font.pixelSize: theme.default_font.pixelSize
        }
    }
}
