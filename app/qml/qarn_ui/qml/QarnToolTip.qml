import QtQuick
import QtQuick.Controls

// The themed tooltip. Controls show it while hovered and only when it has a text.
ToolTip {
    id: tip

    readonly property QarnTheme theme: QarnTheme {}

    text: ""
    delay: 500
    font: theme.default_font
    // The tip stays inside the window, whatever the style: it is moved in from an edge,
    // and a text wider than the window wraps instead of running past its edge.
    margins: 6

    contentItem: Text {
        text: tip.text
        font: tip.font
        color: tip.theme.light_text_color
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        color: tip.theme.lighter_bg_color_popup
        border.color: tip.theme.light_border_color
    }
}
