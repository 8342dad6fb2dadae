import QtQuick
import QtQuick.Controls

// A flat progress bar whose leading edge shimmers once after every change of value.
ProgressBar {
    id: control

    property color fillColor: "#26a5de"
    property color backgroundColor: "#525252"
    property int boxRadius: 3
    property int barHeight: 12
    property alias tip: tip
    property alias shimmer: shimmer

    onValueChanged: shimmer.restart()
    Component.onCompleted: shimmer.start()

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: control.barHeight
        color: control.backgroundColor
        radius: control.boxRadius
    }

    contentItem: Item {
        implicitHeight: control.barHeight
        implicitWidth: 200
        clip: true

        Rectangle {
            id: fill
            objectName: "fill"
            width: control.visualPosition * parent.width
            height: parent.height
            color: control.fillColor
            radius: control.boxRadius
            clip: true

            Rectangle {
                id: tip
                anchors.right: parent.right
                height: parent.height
                width: control.visualPosition * 64 > control.boxRadius ? control.visualPosition * 64 : 0
                color: control.fillColor
                radius: (control.visualPosition * control.width <= control.boxRadius
                         || (1 - control.visualPosition) * control.width <= control.boxRadius) ? control.boxRadius : 0

                Rectangle {
                    anchors.fill: parent
                    radius: tip.radius
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0.0; color: control.fillColor }
                        GradientStop { id: movingStop; position: 0.0; color: control.fillColor }
                        GradientStop { position: 1.0; color: Qt.lighter(control.fillColor, 1.6) }
                    }
                }

                NumberAnimation {
                    id: shimmer
                    target: movingStop
                    property: "position"
                    from: 0.0
                    to: tip.width > 0 ? (tip.width - 1) / tip.width : 0.0
                    duration: 1000
                }
            }
        }
    }
}
