import QtQuick

// The blue overlay that marks keyboard focus; its user binds the visibility.
Item {
    QarnTheme { id: theme }

    Rectangle {
        anchors.fill: parent
        color: theme.default_selected_color_intense
        border.color: "transparent"
        border.width: 1
        opacity: 0.7
    }
}
