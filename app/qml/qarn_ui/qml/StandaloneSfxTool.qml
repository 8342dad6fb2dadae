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
    // The fades as set from outside (seconds as text): shown, and what a text that is no
    // number goes back to.
    property string fadeIn: "0"
    property string fadeOut: "0"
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

    // A fade is stored in whole milliseconds of a 16-bit field: 0 to 65.535 seconds.
    readonly property real fadeMaxSeconds: 65.535
    // Seconds as shown, in whole milliseconds; the field's ends bound the rest.
    function fadeMs(text) {
        const seconds = Number(String(text).trim())
        if (!isFinite(seconds))
            return seconds > 0 ? 65535 : 0
        return Math.max(0, Math.min(65535, Math.round(seconds * 1000)))
    }
    function volumeText(position) { return (25 * Math.log(position)).toFixed(1) + " dB" }
    function gain(position) { return Math.pow(10, 25 * Math.log(position) / 20) }
    function setOutputPathIndexFromName(name) { outputBox.currentIndex = outputBox.indexOfValue(name) }

    function accept() {
        fadeInInput.validate()
        fadeOutInput.validate()
        const request = isEdit ? changeRequest : createRequest
        request(nameInput.text, outputBox.currentValue === undefined ? "" : String(outputBox.currentValue),
                outputBox.currentIndex, effectBox.currentValue === undefined ? "" : String(effectBox.currentValue),
                effectBox.currentIndex, gain(volumeSlider.value), panSlider.value, Math.round(reverbSlider.value),
                fadeMs(fadeInInput.text), fadeMs(fadeOutInput.text), loopBox.checked ? -1 : 0)
        tool.visible = false
        tool.toolClosing()
    }
    // Left without OK: the fields go back to the values, so a text left unfinished is
    // not what the window shows when it opens again.
    function restoreFades() {
        fadeInInput.setValue(fadeIn)
        fadeOutInput.setValue(fadeOut)
    }
    function cancel() {
        restoreFades()
        tool.visible = false
        tool.toolClosing()
    }

    onFadeInChanged: fadeInInput.setValue(fadeIn)
    onFadeOutChanged: fadeOutInput.setValue(fadeOut)
    onClosing: {
        restoreFades()
        isNameDirty = false
        toolClosing()
    }
    // The name follows the chosen effect until the operator types one.
    onEffectTextChanged: if (!isNameDirty) nameInput.text = effectText

    // A fade in seconds, as the other edit tools take numbers: at or beyond a limit
    // becomes the limit, text that is no number restores the last value.
    component FadeInput: RecessedTextInput {
        property string lastValue: "0"
        // A value taken: the text as it now stands.
        signal committed(string value)
        Layout.preferredWidth: tool.prefColumnWidth / 2
        text: "0"
        onEditingFinished: validate()
        function setValue(value) {
            lastValue = value
            text = value
        }
        function validate() {
            const typed = String(text).trim()
            const n = Number(typed)
            if (typed === "" || isNaN(n)) {
                text = lastValue
                return
            }
            const ms = Math.max(0, Math.min(65535, Math.round(n * 1000)))
            text = String(ms / 1000)
            lastValue = text
            committed(text)
        }
    }
    component ValueText: Text {
        Layout.preferredWidth: 70
        color: tool.theme.default_text_color
        font: tool.theme.default_font
    }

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
            columns: 3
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
            Item { width: 1; height: 1 }

            Label { text: "Output Path"; visible: false; color: tool.theme.default_text_color }
            CustomComboBox {
                id: outputBox
                objectName: "outputPathBox"
                visible: false
                textRole: "path_name"
                valueRole: "path_id"
                Layout.preferredWidth: tool.prefColumnWidth
            }
            Item { visible: false }

            Label { text: "Source File"; color: tool.theme.default_text_color; font: tool.theme.default_font }
            CustomComboBox {
                id: effectBox
                objectName: "sourceFileBox"
                textRole: "displayname"
                valueRole: "sfxid"
                Layout.preferredWidth: tool.prefColumnWidth
                implicitHeight: 30
            }
            Item { width: 1; height: 1 }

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
            ValueText {
                objectName: "volumeValue"
                text: tool.volumeText(volumeSlider.value)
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
            ValueText {
                objectName: "panValue"
                text: panSlider.value.toFixed(0)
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
            Item { visible: false }

            Label { text: "Fade In (sec)"; color: tool.theme.default_text_color; font: tool.theme.default_font }
            FadeInput {
                id: fadeInInput
                objectName: "fadeInInput"
                onCommitted: (value) => tool.fadeIn = value
            }
            ValueText {
                objectName: "fadeInRange"
                text: "0 to " + tool.fadeMaxSeconds
            }

            Label { text: "Fade Out (sec)"; color: tool.theme.default_text_color; font: tool.theme.default_font }
            FadeInput {
                id: fadeOutInput
                objectName: "fadeOutInput"
                onCommitted: (value) => tool.fadeOut = value
            }
            ValueText {
                objectName: "fadeOutRange"
                text: "0 to " + tool.fadeMaxSeconds
            }

            Item { width: 1; height: 1 }
            CustomCheckbox {
                id: loopBox
                objectName: "loopBox"
                checkboxTextStr: "Loop"
            }
            Item { width: 1; height: 1 }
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
