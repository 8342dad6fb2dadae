import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The effect instance window: name, source file, volume, pan, fades and loop of one
// show-wide effect instance. OK sends the gain (not the slider position), the pan and
// reverb on their 0 to 100 scales and the fades in whole milliseconds.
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
    property alias volume: volumeSlider.value
    property alias reverb: reverbSlider.value
    property alias pan: panSlider.value
    property alias fadeIn: fadeInInput.text
    property alias fadeOut: fadeOutInput.text
    property alias loop: loopBox.checked
    property bool isNameDirty: false
    readonly property int prefColumnWidth: 200

    signal createRequest(string name, string outputPath, int outputPathIndex, string effectId, int effectIdIndex,
                         double volume, double pan, int reverb, int fadeIn, int fadeOut, int repeats)
    signal changeRequest(string name, string outputPath, int outputPathIndex, string effectId, int effectIdIndex,
                         double volume, double pan, int reverb, int fadeIn, int fadeOut, int repeats)
    signal toolClosing()

    title: (isEdit ? qsTr("Edit ") : qsTr("Create ")) + qsTr("Instance")
    flags: Qt.CustomizeWindowHint | Qt.Dialog | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    width: Math.max(column.implicitWidth + 50, titleWidth)
    height: column.implicitHeight + 50

    // Seconds as typed, in whole milliseconds of a 16-bit field: not a number is 0,
    // and the field's ends bound the rest.
    function fadeMs(text) {
        const seconds = parseFloat(text)
        if (!isFinite(seconds))
            return 0
        return Math.max(0, Math.min(65535, Math.round(seconds * 1000)))
    }
    function gain(position) { return Math.pow(10, 25 * Math.log(position) / 20) }
    function setOutputPathIndexFromName(name) { outputBox.currentIndex = outputBox.indexOfValue(name) }

    function accept() {
        const request = isEdit ? changeRequest : createRequest
        request(nameInput.text, outputBox.currentValue === undefined ? "" : String(outputBox.currentValue),
                outputBox.currentIndex, effectBox.currentValue === undefined ? "" : String(effectBox.currentValue),
                effectBox.currentIndex, gain(volumeSlider.value), panSlider.value, Math.round(reverbSlider.value),
                fadeMs(fadeInInput.text), fadeMs(fadeOutInput.text), loopBox.checked ? -1 : 0)
        tool.visible = false
        tool.toolClosing()
    }
    function cancel() {
        tool.visible = false
        tool.toolClosing()
    }

    onClosing: {
        isNameDirty = false
        toolClosing()
    }
    // The name follows the chosen effect until the operator types one.
    onEffectTextChanged: if (!isNameDirty) nameInput.text = effectText

    ColumnLayout {
        id: column
        objectName: "instanceColumn"
        anchors.fill: parent
        anchors.margins: 25
        spacing: 15
        focus: true
        Keys.onEscapePressed: tool.cancel()
        Keys.onReturnPressed: tool.accept()

        GridLayout {
            columns: 2
            columnSpacing: 15
            rowSpacing: 10

            Label { text: "Name"; color: tool.theme.default_text_color; font: tool.theme.default_font }
            RecessedTextInput {
                id: nameInput
                objectName: "nameInput"
                Layout.preferredWidth: tool.prefColumnWidth
                textColor: tool.theme.light_text_color
                onTextEdited: tool.isNameDirty = true
            }

            Label { text: "Output Path"; visible: false; color: tool.theme.default_text_color }
            CustomComboBox {
                id: outputBox
                objectName: "outputPathBox"
                visible: false
                textRole: "path_name"
                valueRole: "path_id"
                Layout.preferredWidth: tool.prefColumnWidth
            }

            Label { text: "Source File"; color: tool.theme.default_text_color; font: tool.theme.default_font }
            CustomComboBox {
                id: effectBox
                objectName: "sourceFileBox"
                textRole: "displayname"
                valueRole: "sfxid"
                Layout.preferredWidth: tool.prefColumnWidth
                implicitHeight: 30
            }

            Label { text: "Volume"; color: tool.theme.default_text_color; font: tool.theme.default_font }
            QarnCustomSlider {
                id: volumeSlider
                objectName: "volumeSlider"
                Layout.preferredWidth: tool.prefColumnWidth
                from: 0.04076220398
                to: 1.0
                sliderStep: 0.01
                zeroMark: 0.7866278611
                showZeroMark: true
                value: 0.7866278611
                customDisplayFunction: function(v) { return (25 * Math.log(v)).toFixed(3) }
                customInvertFunction: function(text) { return Math.exp(parseFloat(text) / 25) }
                QarnToolTip {
                    text: "Value: " + (25 * Math.log(volumeSlider.value)).toFixed(1) + " dB"
                    delay: 500
                    visible: volumeSlider.hovered || volumeSlider.isFocused
                }
            }

            Label { text: "Pan"; color: tool.theme.default_text_color; font: tool.theme.default_font }
            QarnCustomSlider {
                id: panSlider
                objectName: "panSlider"
                Layout.preferredWidth: tool.prefColumnWidth
                from: 0
                to: 100
                value: 50
                zeroMark: 50
                QarnToolTip {
                    text: "Value: " + panSlider.value.toFixed(2)
                    delay: 500
                    visible: panSlider.hovered || panSlider.isFocused
                }
            }

            Label { text: "Reverb"; visible: false; color: tool.theme.default_text_color }
            QarnCustomSlider {
                id: reverbSlider
                objectName: "reverbSlider"
                visible: false
                Layout.preferredWidth: tool.prefColumnWidth
                from: 0
                to: 100
                value: 50
                showZeroMark: false
            }

            Label { text: "Fade In (sec)"; color: tool.theme.default_text_color; font: tool.theme.default_font }
            RecessedTextInput {
                id: fadeInInput
                objectName: "fadeInInput"
                Layout.preferredWidth: tool.prefColumnWidth / 2
                text: "0"
            }

            Label { text: "Fade Out (sec)"; color: tool.theme.default_text_color; font: tool.theme.default_font }
            RecessedTextInput {
                id: fadeOutInput
                objectName: "fadeOutInput"
                Layout.preferredWidth: tool.prefColumnWidth / 2
                text: "0"
            }

            Item { width: 1; height: 1 }
            CustomCheckbox {
                id: loopBox
                objectName: "loopBox"
                checkboxTextStr: "Loop"
            }
        }

        StandardEditButtons {
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            onOkayClicked: tool.accept()
            onCancelClicked: tool.cancel()
        }

        EventIdLabel {
            Layout.fillWidth: true
            value: tool.eventId
        }
    }
}
