import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// "Custom Audio Parameters": a user-provided audio file to play or stop, with its
// volume, fades and loop. OK sends them as updateCustomAudioEntry (the gain, the pan on
// its 0 to 100 scale, the fades in whole milliseconds).
EditTool {
    id: tool

    property alias outputPathsModel: outputBox.model
    property alias outputPath: outputBox.currentValue
    property alias outputPathIndex: outputBox.currentIndex
    readonly property alias effectId: effectBox.currentValue
    property alias effectIdIndex: effectBox.currentIndex
    readonly property alias effectText: effectBox.displayText
    property alias effectModel: effectBox.model
    property alias name: nameInput.text
    property alias filename: fileText.text
    property url fileUrl: ""
    property alias volume: volumeSlider.value
    property alias reverb: reverbSlider.value
    property alias pan: panSlider.value
    property alias fadeIn: fadeInInput.text
    property alias fadeOut: fadeOutInput.text
    property alias commandIndex: commandBox.currentIndex
    property alias loop: loopBox.checked
    property bool isNameDirty: false
    property bool isSourceFileDirty: false
    property bool usesCustomAudioFile: true
    readonly property int prefColumnWidth: 200

    signal updateCustomAudioEntry(url fileUrl, int commandIndex, real volume, real pan, int fadeIn, int fadeOut,
                                  bool loop)
    signal toolClosing()

    title: "Custom Audio Parameters"
    flags: Qt.CustomizeWindowHint | Qt.Dialog | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    width: Math.max(column.implicitWidth + 50, titleWidth)
    height: column.y + column.implicitHeight + refusalRoom

    function fadeMs(text) {
        const seconds = parseFloat(text)
        if (!isFinite(seconds))
            return 0
        return Math.max(0, Math.min(65535, Math.round(seconds * 1000)))
    }
    function accept() {
        updateCustomAudioEntry(fileUrl, commandBox.currentIndex, Math.pow(10, 25 * Math.log(volumeSlider.value) / 20),
                               panSlider.value, fadeMs(fadeInInput.text), fadeMs(fadeOutInput.text), loopBox.checked)
        tool.close()
    }

    onClosing: {
        isNameDirty = false
        toolClosing()
    }

    FileDialog {
        id: fileDialog
        nameFilters: ["WAV Files (*.wav)", "All files (*)"]
        onAccepted: {
            tool.fileUrl = selectedFile
            fileText.text = selectedFile.toString().replace("file://", "")
            tool.isSourceFileDirty = true
        }
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 25
        spacing: 15
        focus: true

        GridLayout {
            columns: 2
            columnSpacing: 15
            rowSpacing: 10

            Label { text: "Name"; visible: false }
            RecessedTextInput {
                id: nameInput
                visible: false
                Layout.preferredWidth: tool.prefColumnWidth
                text: effectBox.displayText
                onTextEdited: tool.isNameDirty = true
            }

            Label { text: "Output Path"; visible: false }
            CustomComboBox {
                id: outputBox
                visible: false
                textRole: "path_name"
                valueRole: "path_id"
            }

            Label { text: "Source File"; color: tool.theme.default_text_color; font: tool.theme.default_font }
            Item {
                Layout.preferredWidth: tool.prefColumnWidth
                Layout.preferredHeight: 30
                CustomComboBox {
                    id: effectBox
                    anchors.fill: parent
                    visible: !tool.usesCustomAudioFile
                    textRole: "displayname"
                    valueRole: "sfxid"
                }
                RowLayout {
                    anchors.fill: parent
                    visible: tool.usesCustomAudioFile
                    RecessedTextInput {
                        id: fileText
                        objectName: "fileText"
                        Layout.fillWidth: true
                        editable: false
                    }
                    FlatButton {
                        text: "Choose"
                        onClicked: fileDialog.open()
                    }
                }
            }

            Label { text: "Command"; color: tool.theme.default_text_color; font: tool.theme.default_font }
            CustomComboBox {
                id: commandBox
                objectName: "commandBox"
                Layout.preferredWidth: tool.prefColumnWidth
                implicitHeight: 30
                model: ["Play", "Stop"]
            }

            Label { text: "Volume"; color: tool.theme.default_text_color; font: tool.theme.default_font }
            QarnCustomSlider {
                id: volumeSlider
                Layout.preferredWidth: tool.prefColumnWidth
                from: 0.04076220398
                to: 1.0
                value: 0.7866278611
                zeroMark: 0.7866278611
                sliderStep: 0.01
                customDisplayFunction: function(v) { return (25 * Math.log(v)).toFixed(3) }
                customInvertFunction: function(text) { return Math.exp(parseFloat(text) / 25) }
                valueName: "Volume in dB"
                QarnToolTip {
                    text: "Value: " + (25 * Math.log(volumeSlider.value)).toFixed(1) + " dB"
                    delay: 500
                    visible: volumeSlider.hovered
                }
            }

            Label { text: "Pan"; visible: false }
            QarnCustomSlider { id: panSlider; visible: false; from: 0; to: 100; value: 50; zeroMark: 50 }

            Label { text: "Reverb"; visible: false }
            QarnCustomSlider { id: reverbSlider; visible: false; from: 0; to: 100; value: 50 }

            Label { text: "Fade In (sec)"; color: tool.theme.default_text_color; font: tool.theme.default_font }
            RecessedTextInput { id: fadeInInput; Layout.preferredWidth: tool.prefColumnWidth / 2; text: "0"; numeric: true }

            Label { text: "Fade Out (sec)"; color: tool.theme.default_text_color; font: tool.theme.default_font }
            RecessedTextInput { id: fadeOutInput; Layout.preferredWidth: tool.prefColumnWidth / 2; text: "0"; numeric: true }

            Item { width: 1; height: 1 }
            CustomCheckbox { id: loopBox; checkboxTextStr: "Loop" }
        }

        StandardEditButtons {
            Layout.topMargin: 5
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            onOkayClicked: tool.accept()
            onCancelClicked: tool.close()
        }

        EventIdLabel {
            Layout.fillWidth: true
            visible: !tool.usesCustomAudioFile
            value: tool.eventId
        }
    }
}
