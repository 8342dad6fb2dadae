import QtQuick
import QtQuick.Controls

// The always-visible scroll bar of the lists.
ScrollBar {
    id: control

    QarnTheme { id: theme }

    policy: ScrollBar.AlwaysOn

    background: Rectangle {
        implicitWidth: 20
        implicitHeight: control.parent ? control.parent.height : 0
        color: Qt.lighter(theme.default_bg_color, 0.7)
    }
    contentItem: Rectangle {
        implicitWidth: 20
        color: control.hovered ? theme.default_selected_color : theme.lighter_bg_color_popup
        BasicBevel {}
    }
}
