import QtQuick
import QtQuick.Controls
import QtQuick.Shapes

// The themed check box; screens set checkboxTextStr, never text.
CheckBox {
    id: control

    QarnTheme { id: theme }

    property string checkboxTextStr: ""
    property string checkboxTextColor: theme.default_text_color.toString()

    text: "<font color=\"" + checkboxTextColor + "\">" + checkboxTextStr + "</font>"
    font: theme.default_font

    indicator: Rectangle {
        implicitWidth: 22
        implicitHeight: 22
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: 3
        color: control.checked ? "steelblue" : "white"
        border.width: 2
        border.color: control.activeFocus ? "steelblue" : "transparent"

        Shape {
            anchors.fill: parent
            visible: control.checked
            ShapePath {
                strokeColor: "white"
                strokeWidth: 2
                fillColor: "transparent"
                PathPolyline {
                    path: [Qt.point(0.2 * 22, 0.5 * 22), Qt.point(0.4 * 22, 0.7 * 22), Qt.point(0.8 * 22, 0.3 * 22)]
                }
            }
        }
    }

    contentItem: Text {
        text: control.text
        textFormat: Text.RichText
        font: control.font
        verticalAlignment: Text.AlignVCenter
        leftPadding: control.indicator.width + control.spacing
    }

    FocusHighlight {
        anchors.fill: parent
        z: -10000
        visible: control.activeFocus
    }
}
