import QtQuick

// The one source of the module's colours, fonts and bevel width. Every document that
// shows a theme value declares its own instance; all values are constant.
Item {
    width: 0
    height: 0

    readonly property color default_text_color: "#a4a4a4"
    readonly property color dim_text_color: Qt.darker(default_text_color, 1.3)
    readonly property color default_text_header_color: "#808080"
    readonly property color light_text_color: "#e8e8e8"
    readonly property color tab_selected_text_color: "white"

    readonly property font default_font: Qt.font({ pixelSize: 14 })
    readonly property font small_font: Qt.font({ pixelSize: 11 })
    readonly property font heavy_label: Qt.font({ pixelSize: 14, bold: true })

    readonly property color default_bg_color: Qt.lighter("#282828", 0.8)
    readonly property color default_bg_color_popup: Qt.lighter(default_bg_color, 1.2)
    readonly property color lighter_bg_color_popup: Qt.lighter(default_bg_color_popup, 1.2)
    readonly property color default_bg_unselected_color: Qt.darker(default_bg_color, 1.3)
    readonly property color default_bg_hover_color: Qt.lighter(default_bg_color, 1.3)
    readonly property color light_background_color: "#1b1b1b"
    readonly property color dark_background_color: Qt.darker(default_bg_color, 1.2)
    readonly property color light_border_color: "#3c3c3c"
    readonly property color default_selected_color: "#363636"
    readonly property color default_selected_color_intense: Qt.lighter(default_selected_color_intense_opaque, 0.4)
    readonly property color default_selected_color_intense_opaque: "#26a5de"
    readonly property color bevel_dark_color: "#191919"
    readonly property color bevel_light_color: "#3c3c3c"
    readonly property int bevel_width: 1
    readonly property color checkbox_color: "#1e7c46"
    readonly property color on_indicator_color: "lawngreen"
    readonly property color off_indicator_color: "dimgray"

    // The icons drawn in light_text_color, for controls that show an icon as it is on
    // the dark background (bubble and graphic buttons, logos); controls that recolour
    // their icon (tabs, dialogs) take the originals under qrc:/images/.
    readonly property url info_icon_light: "qrc:/images/light/info_icon.svg"
    readonly property url warning_icon_light: "qrc:/images/light/warning_icon.svg"
    readonly property url error_icon_light: "qrc:/images/light/error_icon.svg"
    readonly property url lock_icon_light: "qrc:/images/light/lock.svg"
}
