import QtQuick
import QtQuick.Controls

// A one-pixel rule between groups of menu items.
MenuSeparator {
    QarnTheme { id: theme }

    contentItem: Rectangle {
        implicitHeight: 1
        color: theme.light_border_color
    }
    background: Rectangle {
        implicitHeight: 8
        color: theme.lighter_bg_color_popup
    }
}
