import QtQuick
import com.qarnstudio.qarn_ui

// A round lamp: sky blue while learning, else on or off.
Rectangle {
    id: root

    QarnTheme { id: theme }

    property bool value: false
    property int size: 16
    property bool learning: false

    width: size
    height: size
    radius: size / 2
    color: learning ? "#87CEEB" : (value ? theme.on_indicator_color : theme.off_indicator_color)
}
