import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects

// The small icon button of the timeline editor bar: icon over a 9-pixel caption.
Item {
    id: root

    QarnTheme { id: theme }

    property alias text: caption.text
    property alias imageSource: icon.source
    property alias imageWidth: icon.width
    property alias imageHeight: icon.height
    property alias imageSourceSize: icon.sourceSize
    property bool showImage: true
    property int offsetSize: 2
    readonly property bool hasImageSource: imageSource !== null && imageSource.toString() !== ""
    property alias toolTip: tip
    property alias button: button

    signal clicked()

    width: 64
    height: (showImage && hasImageSource) ? 42 : 18

    DropShadow {
        anchors.fill: button
        source: button
        z: -1
        horizontalOffset: button.pressed ? 0 : root.offsetSize
        verticalOffset: button.pressed ? 0 : root.offsetSize
        radius: 8
        spread: 0
        samples: 16
        color: "#66000000"
        transparentBorder: true
    }

    Button {
        id: button
        width: root.width
        height: root.height
        x: pressed ? root.offsetSize : 0
        y: pressed ? root.offsetSize : 0
        padding: 0
        focusPolicy: Qt.TabFocus
        onClicked: root.clicked()
        Keys.onReturnPressed: root.clicked()

        contentItem: Column {
            spacing: 0
            Image {
                id: icon
                objectName: "icon"
                visible: root.hasImageSource && root.showImage
                width: 18
                height: visible ? 18 : 0
                anchors.horizontalCenter: parent.horizontalCenter
                fillMode: Image.PreserveAspectFit
                smooth: true
                clip: true
                opacity: root.enabled ? 1.0 : 0.3
            }
            Text {
                id: caption
                width: parent.width
                height: icon.visible ? parent.height - icon.height : parent.height
                font.pixelSize: 9
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: !root.enabled ? "#666666" : (button.hovered ? "white" : "silver")
            }
        }

        background: Rectangle {
            color: !root.enabled ? Qt.lighter(theme.default_bg_color, 1.35)
                                 : ((button.pressed || button.hovered) ? Qt.lighter(theme.default_bg_color, 1.3)
                                                                       : theme.default_bg_color)
            BasicBevel { bevel_width: 1 }
            FocusRing {
                objectName: "focusRing"
                anchors.fill: parent
                radius: 0
                visible: button.activeFocus
            }
        }
    }

    QarnToolTip {
        id: tip
        visible: button.hovered && text !== ""
    }
}
