import QtQuick

// A label and its value side by side on an optional rounded background.
Item {
    id: root

    property int spaceAroundText: 0
    property color labelColor: "#959595"
    property color backgroundColor: "transparent"
    property color valueColor: "white"
    property int labelFontSize: 12
    property real barBackgroundOpacity: 1.0
    property string labelText
    property string valueText

    implicitWidth: row.implicitWidth + 4 * spaceAroundText
    implicitHeight: row.implicitHeight + 2 * spaceAroundText

    Rectangle {
        anchors.fill: parent
        radius: 3
        color: root.backgroundColor
        opacity: root.barBackgroundOpacity
        visible: root.labelText !== "" || root.valueText !== ""
    }

    Row {
        id: row
        x: 2 * root.spaceAroundText
        y: root.spaceAroundText
        spacing: 4
        Text {
            text: root.labelText
            color: root.labelColor
            font.pixelSize: root.labelFontSize
        }
        Text {
            objectName: "value"
            text: root.valueText
            color: root.valueColor
            font.pixelSize: root.labelFontSize
            visible: root.valueText !== ""
        }
    }
}
