import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// The player's output device (and its volume, kept hidden in this product).
Window {
    id: audioWindow

    QarnTheme { id: theme }

    property alias outputDeviceModel: deviceBox.model
    property alias outputDeviceIndex: deviceBox.currentIndex
    property alias outputDeviceValue: deviceBox.currentValue
    property alias outputVolume: volumeSlider.value
    readonly property real outputVolumeLinear: Math.pow(10, 25 * Math.log(outputVolume) / 20)
    property int mainMargin: 16
    property int mainSpacing: 16

    signal okay()

    title: "Audio Manager"
    visible: false
    modality: Qt.ApplicationModal
    flags: Qt.CustomizeWindowHint | Qt.Dialog | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    color: theme.default_bg_color
    width: 360
    height: content.implicitHeight + 2 * mainMargin
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    ColumnLayout {
        id: content
        x: audioWindow.mainMargin
        y: audioWindow.mainMargin
        width: audioWindow.width - 2 * audioWindow.mainMargin
        spacing: audioWindow.mainSpacing

        Keys.onEscapePressed: audioWindow.close()

        Text {
            text: "Audio Output"
            font: theme.heavy_label
            color: theme.light_text_color
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: grid.implicitHeight + 32
            radius: 3
            color: Qt.lighter(theme.default_bg_color, 1.25)

            GridLayout {
                id: grid
                x: 16
                y: 16
                width: parent.width - 32
                columns: 2
                rowSpacing: 16
                columnSpacing: 10

                Text { text: "Device"; color: theme.default_text_color; font: theme.default_font }
                CustomComboBox {
                    id: deviceBox
                    objectName: "deviceBox"
                    Layout.fillWidth: true
                    implicitHeight: 25
                    onEnterPressed: audioWindow.okay()
                }
                Item { width: 1; height: 1 }
                // A fixed width: the window's height follows the content, and a text
                // wrapping to the layout's width would measure it again at every pass.
                Text {
                    Layout.preferredWidth: 230
                    font: theme.small_font
                    color: theme.dim_text_color
                    wrapMode: Text.WordWrap
                    text: "• Bluetooth devices are not supported\n" +
                          "• Adding or removing an audio device while the application is running may cause stability issues"
                }
                Text {
                    text: "Volume"
                    visible: false
                    color: theme.default_text_color
                    font: theme.default_font
                }
                QarnCustomVolumeSlider {
                    id: volumeSlider
                    objectName: "volumeSlider"
                    visible: false
                    Layout.fillWidth: true
                }
            }
        }
        StandardEditButtons {
            Layout.fillWidth: true
            onOkayClicked: audioWindow.okay()
            onCancelClicked: audioWindow.close()
        }
    }
}
