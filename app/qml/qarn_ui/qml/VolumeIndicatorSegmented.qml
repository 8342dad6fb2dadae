import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects

// A segmented level meter with a decibel readout. The lit fraction is e^(dB / 25), which
// leaves little room to very low levels.
Item {
    id: root

    property real value: 0.0
    property int segments: 8
    property color startColor: "green"
    property color endColor: "lightgreen"
    property color darkSegmentColor: "#444"
    property int segmentHeight: 8
    property int spacing: Math.max(Math.ceil(segmentHeight * 0.10), Math.ceil(bar.width / segments * 0.05))
    property int radius: Math.ceil(segmentHeight * 0.10)
    property bool enableInnerGlow: true

    readonly property real decibels: 20 * Math.log10(value)
    readonly property real litFraction: value === 0 ? 0 : Math.exp(decibels / 25)
    readonly property string label: value === 0 ? "-∞ dB" : Math.round(decibels) + " dB"

    function interpolateColor(startColor, endColor, progress) {
        return Qt.rgba(startColor.r + (endColor.r - startColor.r) * progress,
                       startColor.g + (endColor.g - startColor.g) * progress,
                       startColor.b + (endColor.b - startColor.b) * progress,
                       startColor.a + (endColor.a - startColor.a) * progress)
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 2
        spacing: 5

        Item {
            id: bar
            objectName: "bar"
            Layout.fillWidth: true
            Layout.fillHeight: false
            Layout.preferredHeight: root.segmentHeight

            Repeater {
                id: segmentRepeater
                model: root.segments

                Rectangle {
                    id: segment
                    required property int index
                    readonly property real position: index / root.segments
                    readonly property alias lit: litPart

                    x: index * (width + root.spacing)
                    width: (bar.width - root.spacing * root.segments) / root.segments
                    height: bar.height
                    color: root.darkSegmentColor
                    radius: root.radius

                    Rectangle {
                        id: litPart
                        height: parent.height
                        width: (segment.position + 1 / root.segments < root.litFraction)
                               ? segment.width
                               : (root.litFraction - segment.position) * (bar.width - root.spacing * (root.segments - 1))
                        visible: width > 0
                        color: root.interpolateColor(root.startColor, root.endColor, segment.position)
                        radius: segment.radius
                    }
                    InnerShadow {
                        anchors.fill: litPart
                        source: litPart
                        horizontalOffset: 0
                        verticalOffset: 0
                        radius: 22
                        samples: 32
                        color: "yellow"
                        smooth: true
                        cached: true
                        visible: root.enableInnerGlow && litPart.visible
                    }
                }
            }
        }

        Text {
            objectName: "label"
            Layout.preferredWidth: 35
            horizontalAlignment: Text.AlignRight
            font.pixelSize: 10
            color: "silver"
            text: root.label
        }
    }

    function segmentAt(i) { return segmentRepeater.itemAt(i) }
}
