import QtQuick
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// The primary effect cue's window: one position, the cue's name, output, effect, volume,
// pan and reverb. The tool controller fills the boxes and the effect list and shows the
// window; OK sends the values back (sliders on 0 to 100) and closes it.
EditTool {
    id: tool
    title: isEdit ? "Edit Sound Effect" : "Create Sound Effect"
    width: Math.max(panel.comboBoxWidth * 3.75, titleWidth)
    height: content.y + content.implicitHeight + refusalRoom
    modality: Qt.WindowModal
    flags: Qt.CustomizeWindowHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint | Qt.Dialog

    property alias inBarModel: panel.inBarModel
    property alias outputPathsModel: outputBox.model
    property alias outputPath: outputBox.currentValue
    property alias outputPathIndex: outputBox.currentIndex
    property alias sfxListModel: effectBox.model
    property alias sfxIdInput: effectBox
    readonly property alias effectId: effectBox.currentValue
    property alias effectIdIndex: effectBox.currentIndex
    // The name of the edited cue's effect in the manifest (the box shows the chosen one).
    property string effectText: ""
    property alias name: nameInput.text
    property alias volume: volumeSlider.value
    property alias pan: panSlider.value
    property alias reverb: reverbSlider.value

    signal createPrimarySFXRequest(string bar, int beat, string name, string outputPath, int outputPathIndex,
                                   string effectId, int effectIdIndex, int volume, int pan, int reverb)
    signal changePrimarySFXRequest(string bar, int beat, string name, string outputPath, int outputPathIndex,
                                   string effectId, int effectIdIndex, int volume, int pan, int reverb)
    signal primarySFXToolClosing()

    onWindowClosing: tool.primarySFXToolClosing()

    function setOutputPathIndexFromName(name) { outputBox.currentIndex = outputBox.indexOfValue(name) }
    function text(v) { return v === undefined || v === null ? "" : String(v) }
    function accept() {
        tool.refusal = ""
        const request = tool.isEdit ? tool.changePrimarySFXRequest : tool.createPrimarySFXRequest
        request(panel.inBar, parseInt(panel.inBeat), nameInput.text, text(outputBox.currentValue),
                outputBox.currentIndex, text(effectBox.currentValue), effectBox.currentIndex,
                Math.round(volumeSlider.value), Math.round(panSlider.value), Math.round(reverbSlider.value))
        tool.finish()
    }

    ColumnLayout {
        id: content
        x: 10
        y: 10
        width: tool.width - 20
        spacing: 12

        BarAndBeatPanel {
            id: panel
            objectName: "barAndBeatPanel"
            Layout.fillWidth: true
            hasDuration: false
            hasMicroshift: false
            onInBarInputChanged: tool.inBarChanged()
            onInBeatInputChanged: tool.inBeatChanged()
            onPressEnter: tool.accept()
        }

        RowLayout {
            objectName: "propertyColumns"
            Layout.fillWidth: true
            spacing: 20

            GridLayout {
                columns: 2
                columnSpacing: 12
                rowSpacing: 10

                Text { text: "Name"; font: tool.theme.default_font; color: tool.theme.default_text_color }
                RecessedTextInput {
                    id: nameInput
                    objectName: "nameInput"
                    Layout.preferredWidth: panel.comboBoxWidth * 1.2
                    textColor: tool.theme.light_text_color
                    // A long name set from the cue reads from its start.
                    onTextChanged: if (!field.activeFocus) field.cursorPosition = 0
                }
                // Shown once there are output paths to choose from.
                Text {
                    text: "Output"
                    visible: outputBox.visible
                    font: tool.theme.default_font
                    color: tool.theme.default_text_color
                }
                CustomComboBox {
                    id: outputBox
                    objectName: "outputPathBox"
                    visible: count > 0
                    Layout.preferredWidth: panel.comboBoxWidth * 1.2
                    textRole: "path_name"
                    valueRole: "path_id"
                }
                Text { text: "Effect"; font: tool.theme.default_font; color: tool.theme.default_text_color }
                CustomComboBox {
                    id: effectBox
                    objectName: "effectBox"
                    Layout.preferredWidth: panel.comboBoxWidth * 1.2
                    textRole: "displayname"
                    valueRole: "sfxid"
                }
            }
            GridLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                columns: 2
                columnSpacing: 12
                rowSpacing: 10

                Text { text: "Volume"; font: tool.theme.default_font; color: tool.theme.default_text_color }
                QarnCustomSlider {
                    id: volumeSlider
                    objectName: "volumeSlider"
                    Layout.fillWidth: true
                    from: 0
                    to: 100
                    // Whole percent, as OK hands it over; a typed value is never rounded.
                    customDisplayFunction: (v) => String(v)
                    typedCheck: (text) => wholeNumberRefusal(text, "Volume")
                    value: 100
                    showZeroMark: false
                }

                Text { text: "Pan"; font: tool.theme.default_font; color: tool.theme.default_text_color }
                QarnCustomSlider {
                    id: panSlider
                    objectName: "panSlider"
                    Layout.fillWidth: true
                    from: 0
                    to: 100
                    // Whole percent, as OK hands it over; a typed value is never rounded.
                    customDisplayFunction: (v) => String(v)
                    typedCheck: (text) => wholeNumberRefusal(text, "Pan")
                    value: 50
                    zeroMark: 50
                }

                Text { text: "Reverb"; font: tool.theme.default_font; color: tool.theme.default_text_color }
                QarnCustomSlider {
                    id: reverbSlider
                    objectName: "reverbSlider"
                    Layout.fillWidth: true
                    from: 0
                    to: 100
                    // Whole percent, as OK hands it over; a typed value is never rounded.
                    customDisplayFunction: (v) => String(v)
                    typedCheck: (text) => wholeNumberRefusal(text, "Reverb")
                    value: 50
                    showZeroMark: false
                }
            }
        }

        EventIdLabel {
            objectName: "eventIdLabel"
            Layout.fillWidth: true
            value: tool.eventId
        }
        StandardEditButtons {
            id: buttons
            Layout.fillWidth: true
            onCancelClicked: tool.close()
            onOkayClicked: tool.accept()
        }
    }
}
