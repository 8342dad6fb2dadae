import QtQuick
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// The tempo scale tool's window: the range and the percent of its tempo.
// The tool controller fills the bar and beat boxes and shows the window; OK sends the
// boxes' texts back and closes it.
EditTool {
    id: tool
    title: isEdit ? "Edit Tempo Scale" : "Scale Tempo"
    width: Math.max(panel.comboBoxWidth * 2.5, titleWidth)
    height: content.implicitHeight + 50
    property alias intValue: valueInput.intValue
    property alias value: valueInput.value

    signal createTempoRequest(string startBar, int startBeat, string endBar, int endBeat, int value)
    signal changeTempoRequest(string startBar, int startBeat, string endBar, int endBeat, int value)
    signal tempoToolClosing()

    onWindowClosing: tool.tempoToolClosing()

    function accept() {
        tool.refusal = ""
        tool.validate()
        if (tool.isEdit)
            tool.changeTempoRequest(panel.inBar, parseInt(panel.inBeat), panel.outBar, parseInt(panel.outBeat), valueInput.intValue)
        else
            tool.createTempoRequest(panel.inBar, parseInt(panel.inBeat), panel.outBar, parseInt(panel.outBeat), valueInput.intValue)
        tool.finish()
    }
    // Typed text the spin box has not taken yet.
    function validate() {
        valueInput.validate()
    }

    Shortcut { sequence: "Escape"; onActivated: tool.close() }
    Shortcut { sequence: "Enter"; onActivated: tool.accept() }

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
            showSelectAll: true
            onInBarInputChanged: tool.inBarChanged()
            onInBeatInputChanged: tool.inBeatChanged()
            onPressEnter: tool.accept()
        }

        Text {
            text: "Percent Change"
            font: tool.theme.default_font
            color: tool.theme.default_text_color
        }
        RecessedSpinBox {
            id: valueInput
            objectName: "valueInput"
            Layout.alignment: Qt.AlignLeft
            from: 50
            to: 200
            defaultValue: 100

            // The text a count is shown as.
            function textOf(n) { return String(n) }
            function setCount(n) {
                intValue = Math.max(from, Math.min(to, n))
                value = textOf(intValue)
            }
            // At or beyond a limit becomes the limit; text that is no number restores the last value.
            function validate() {
                const typed = String(value).trim()
                const n = Number(typed)
                if (typed === "" || isNaN(n))
                    setCount(intValue)
                else
                    setCount(Math.trunc(n))
            }
            onIncrementValue: setCount(intValue + 1)
            onDecrementValue: setCount(intValue - 1)
            onEditingFinished: validate()
        }

        EventIdLabel {
            objectName: "eventIdLabel"
            Layout.fillWidth: true
            visible: false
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
