import QtQuick

// The ring that marks keyboard focus on a button: an outline in the theme's accent
// colour over a clear middle, so that the button's face and label read as they are (a
// dimmed button reads as disabled). Its user places it (around the button or just
// inside its edge) and binds the visibility.
Rectangle {
    QarnTheme { id: theme }

    color: "transparent"
    border.width: 2
    border.color: theme.default_selected_color_intense_opaque
    radius: 4
}
