import QtQuick
import Qt5Compat.GraphicalEffects

// Groups BubbleButtons in a black frame with one-pixel black gaps and a soft shadow.
Item {
    id: bar

    property int shadowOffsetSize: 2
    property int pad: 0
    property int borderSize: 1
    default property alias contents: row.children

    implicitWidth: row.implicitWidth + pad
    implicitHeight: row.implicitHeight + pad

    DropShadow {
        anchors.fill: frame
        source: frame
        z: -5
        horizontalOffset: bar.shadowOffsetSize
        verticalOffset: bar.shadowOffsetSize
        radius: 8
        spread: 0
        samples: 32
        color: "#44000000"
        transparentBorder: true
    }

    Rectangle {
        id: frame
        x: bar.pad / 2
        y: bar.pad / 2
        width: row.implicitWidth + 2 * bar.borderSize
        height: row.implicitHeight + 2 * bar.borderSize
        color: "black"
        border.color: "black"
        border.width: bar.borderSize

        Row {
            id: row
            x: bar.borderSize
            y: bar.borderSize
            spacing: 1
        }
    }
}
