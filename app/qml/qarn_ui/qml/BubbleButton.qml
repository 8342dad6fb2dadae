import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects

// The large square transport button of the main window. A click does not take the
// focus, so the transport bar keeps no focus mark; Return clicks it.
DelayButton {
    id: control

    QarnTheme { id: theme }

    property color textColor: "silver"
    property bool showText: false
    property bool toggled: false
    property bool radiant: false
    // The radiant highlight pulses while this is true; false holds it still, so a
    // window at rest draws nothing.
    property bool pulsing: true
    property bool colorToggledOn: false
    property bool showDownChevron: false
    property var imageSource
    property var toggledOnImageSource
    property int pressOffsetX: 2
    property int pressOffsetY: 4
    property alias toolTip: tip

    readonly property bool tinted: toggled && colorToggledOn && enabled

    implicitHeight: 52
    implicitWidth: implicitHeight
    font: theme.default_font
    focusPolicy: Qt.TabFocus
    padding: 2

    Keys.onReturnPressed: control.clicked()

    contentItem: ColumnLayout {
        spacing: 0
        Item { Layout.fillHeight: true }
        Item {
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            Layout.alignment: Qt.AlignHCenter
            transform: Translate {
                x: control.pressed ? control.pressOffsetX : 0
                y: control.pressed ? control.pressOffsetY : 0
            }
            Image {
                id: icon
                objectName: "icon"
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                sourceSize: Qt.size(44, 44)
                source: (control.toggled && control.toggledOnImageSource) ? control.toggledOnImageSource
                                                                            : (control.imageSource ? control.imageSource : "")
                opacity: (control.enabled && !control.pressed) ? 1.0 : 0.5
            }
            Colorize {
                objectName: "tint"
                anchors.fill: icon
                source: icon
                hue: 0.547
                saturation: 0.82
                lightness: -0.3
                visible: control.tinted
            }
        }
        Text {
            Layout.fillWidth: true
            visible: control.showText
            text: control.text
            font: theme.default_font
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            color: control.down ? Qt.lighter(control.textColor, 0.75) : control.textColor
            opacity: control.enabled ? 1.0 : 0.3
        }
        Item { Layout.fillHeight: true }
    }

    Image {
        objectName: "chevron"
        visible: control.showDownChevron
        source: "qrc:/images/arrow_drop_down.svg"
        fillMode: Image.PreserveAspectFit
        sourceSize: Qt.size(16, 16)
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: control.pressed ? control.pressOffsetX : control.pressOffsetX + 3
        anchors.bottomMargin: control.pressed ? control.pressOffsetY : control.pressOffsetY + 3
        opacity: icon.opacity
    }

    background: Item {
        implicitWidth: 52
        implicitHeight: 52
        Rectangle {
            id: face
            anchors.fill: parent
            gradient: Gradient {
                GradientStop {
                    position: 0
                    color: control.enabled
                           ? Qt.lighter(control.pressed ? Qt.lighter("#181818", 0.4)
                                                        : (control.hovered ? Qt.lighter("#181818", 0.6) : "black"), 1.5)
                           : "#181818"
                }
                GradientStop {
                    position: 1
                    color: Qt.lighter(control.pressed ? Qt.lighter("#282828", 0.8) : "#222222", 1.5)
                }
            }
        }
        Colorize {
            id: radiance
            objectName: "radiance"
            anchors.fill: face
            source: face
            hue: 0.547
            saturation: 0.87
            // The lightness holds at 0.10 and only the hue pulses: the highlight shows
            // only while the button is enabled, when the lightness never moves.
            lightness: 0.10
            visible: control.radiant && control.enabled

            SequentialAnimation on hue {
                loops: Animation.Infinite
                running: radiance.visible && control.pulsing
                NumberAnimation { to: 0.547; duration: 800 }
                NumberAnimation { to: 0.58; duration: 800 }
            }
        }
        // Over the lit face too (an Exit Vamp lit in a vamp): drawn under it, the radiance
        // would hide the mark of the button that has the keyboard.
        FocusRing {
            objectName: "focusRing"
            anchors.fill: parent
            visible: control.activeFocus
        }
    }

    QarnToolTip {
        id: tip
        visible: control.hovered && text !== ""
    }
}
