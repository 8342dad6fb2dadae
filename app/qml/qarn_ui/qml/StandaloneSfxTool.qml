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
    // The fades as set from outside (seconds as text): shown, and what Cancel goes back to.
    property string fadeIn: "0"
    property string fadeOut: "0"
    property alias loop: loopBox.checked
    property bool isNameDirty: false
    readonly property int prefColumnWidth: 200
    // A slider's row is as high as its value popup less the rows' spacing above and
    // below, so the popup centred on it covers no other row.
    readonly property int sliderRowHeight: 30

    signal createRequest(string name, string outputPath, int outputPathIndex, string effectId, int effectIdIndex,
                         double volume, double pan, int reverb, int fadeIn, int fadeOut, int repeats)
    signal changeRequest(string name, string outputPath, int outputPathIndex, string effectId, int effectIdIndex,
                         double volume, double pan, int reverb, int fadeIn, int fadeOut, int repeats)
    signal toolClosing()

    title: (isEdit ? qsTr("Edit ") : qsTr("Create ")) + qsTr("Instance")
    flags: Qt.CustomizeWindowHint | Qt.Dialog | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    width: Math.max(column.implicitWidth + 50, titleWidth)
    height: column.y + column.implicitHeight + refusalRoom

    // A fade is stored in whole milliseconds of a 16-bit field: 0 to 65.535 seconds.
    readonly property real fadeMaxSeconds: 65.535
    // Whole milliseconds of a fade as typed; -1 for a text that is no number of seconds,
    // is below 0 or is finer than a millisecond, and past the field's end for one beyond
    // it: the controller refuses them, so that nothing is stored that was not typed.
    function fadeMs(text) {
        const typed = String(text).trim()
        const ms = Number(typed) * 1000
        if (typed === "" || !isFinite(ms) || ms < 0 || Math.abs(ms - Math.round(ms)) > 1e-6)
            return -1
        return Math.min(Math.round(ms), 65536)
    }
    function volumeText(position) { return (25 * Math.log(position)).toFixed(1) + " dB" }
    function gain(position) { return Math.pow(10, 25 * Math.log(position) / 20) }
    function setOutputPathIndexFromName(name) { outputBox.currentIndex = outputBox.indexOfValue(name) }

    // OK: the controller stores the values, or refuses them and says why; the window
    // stays open with what was typed until the values are taken.
    function accept() {
        tool.refusal = ""
        const request = isEdit ? changeRequest : createRequest
        request(nameInput.text, outputBox.currentValue === undefined ? "" : String(outputBox.currentValue),
                outputBox.currentIndex, effectBox.currentValue === undefined ? "" : String(effectBox.currentValue),
                effectBox.currentIndex, gain(volumeSlider.value), panSlider.value, Math.round(reverbSlider.value),
                fadeMs(fadeInInput.text), fadeMs(fadeOutInput.text), loopBox.checked ? -1 : 0)
        if (tool.refusal !== "")
            return
        // Taken: what the window opens with next unless the controller sets otherwise.
        fadeIn = fadeInInput.text
        fadeOut = fadeOutInput.text
        tool.visible = false
        tool.toolClosing()
    }
    // Left without OK: the fields go back to the values, so a text left unfinished is
    // not what the window shows when it opens again.
    function restoreFades() {
        fadeInInput.text = fadeIn
        fadeOutInput.text = fadeOut
        tool.refusal = ""
    }
    function cancel() {
        restoreFades()
        tool.visible = false
        tool.toolClosing()
    }

    onFadeInChanged: fadeInInput.text = fadeIn
    onFadeOutChanged: fadeOutInput.text = fadeOut
    onClosing: {
        restoreFades()
        isNameDirty = false
        toolClosing()
    }
    // The name follows the chosen effect until the operator types one.
    onEffectTextChanged: if (!isNameDirty) nameInput.text = effectText

    // A fade in seconds, kept as typed: OK says what is wrong with it.
    component FadeInput: RecessedTextInput {
        Layout.preferredWidth: tool.prefColumnWidth / 2
        text: "0"
        numeric: true
        // A reason given for the text before goes as it is corrected.
        onTextChanged: tool.refusal = ""
    }
    component ValueText: Text {
        Layout.preferredWidth: 70
        color: tool.theme.default_text_color
        font: tool.theme.default_font
    }

    ColumnLayout {
        id: column
        objectName: "instanceColumn"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 25
        spacing: 15
        focus: true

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
                onTextChanged: tool.refusal = ""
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
                customInvertFunction: function(text) { return Math.exp(Number(text) / 25) }
                typedCheck: (text) => numberRefusal(text, "Volume in dB", -80, 0)
                // The row as high as a field's, and the typed value's popup over it: the
                // rows above and below stay in sight.
                Layout.preferredHeight: tool.sliderRowHeight
                valuePopup.y: (height - valuePopup.height) / 2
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
                // Whole percent, dragged or typed; a value from the instance shows as
                // stored, and a typed value is never rounded.
                stepSize: 1
                snapMode: Slider.SnapAlways
                customDisplayFunction: (v) => String(v)
                typedCheck: (text) => wholeNumberRefusal(text, "Pan")
                Layout.preferredHeight: tool.sliderRowHeight
                valuePopup.y: (height - valuePopup.height) / 2
                QarnToolTip {
                    text: "Value: " + panSlider.value.toFixed(2)
                    delay: 500
                    visible: panSlider.hovered || panSlider.isFocused
                }
            }
            ValueText {
                objectName: "panValue"
                text: String(panSlider.value)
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
            }
            ValueText {
                objectName: "fadeInRange"
                text: "0 to " + tool.fadeMaxSeconds
            }

            Label { text: "Fade Out (sec)"; color: tool.theme.default_text_color; font: tool.theme.default_font }
            FadeInput {
                id: fadeOutInput
                objectName: "fadeOutInput"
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
