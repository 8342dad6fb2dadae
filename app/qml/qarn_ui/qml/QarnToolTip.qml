import QtQuick
import QtQuick.Controls

// The themed tooltip. Controls show it while hovered and only when it has a text.
ToolTip {
    id: tip

    readonly property QarnTheme theme: QarnTheme {}

    text: ""
    delay: 500
    font: theme.default_font

    contentItem: Text {
        text: tip.text
        font: tip.font
        color: tip.theme.light_text_color
    }
    background: Rectangle {
        color: tip.theme.lighter_bg_color_popup
        border.color: tip.theme.light_border_color
    }
}
