import QtQuick
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// The OSC cue tool's window: one position with its shift after the beat, the network
// destination and the OSC command sent there. The tool controller fills the boxes, the
// shift's limits and the destinations and shows the window; OK sends them back and
// closes it.
EditTool {
    id: tool
    title: isEdit ? "Edit OSC Command" : "Create OSC Command"
    width: Math.max(panel.comboBoxWidth * 4.5, titleWidth)
    height: content.y + content.implicitHeight + refusalRoom

    property alias inShiftMin: panel.inMinMicroshift
    property alias inShiftMax: panel.inMaxMicroshift
    property alias inShift: panel.inShift
    property alias inShiftEnabled: panel.inShiftEnabled
    property alias strValue: commandInput.text
    property var networkModel: null
    property alias networkCurrentIndex: networkBox.currentIndex

    signal createRequest(string bar, int beat, string value, string networkId, real inShift)
    signal changeRequest(string bar, int beat, string value, string networkId, real inShift)
    signal toolClosing()

    onWindowClosing: tool.toolClosing()

    function networkId() {
        return networkBox.currentIndex >= 0 ? String(networkBox.currentValue) : ""
    }
    function accept() {
        tool.refusal = ""
        if (tool.isEdit)
            tool.changeRequest(panel.inBar, parseInt(panel.inBeat), commandInput.text, tool.networkId(), panel.inShift)
        else
            tool.createRequest(panel.inBar, parseInt(panel.inBeat), commandInput.text, tool.networkId(), panel.inShift)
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
            hasMicroshift: true
            onInBarInputChanged: tool.inBarChanged()
            onInBeatInputChanged: tool.inBeatChanged()
            onPressEnter: tool.accept()
        }
        Text {
            text: "Network"
            font: tool.theme.default_font
            color: tool.theme.default_text_color
        }
        CustomComboBox {
            id: networkBox
            objectName: "networkInput"
            Layout.preferredWidth: panel.comboBoxWidth * 2
            model: tool.networkModel
            textRole: "name"
            valueRole: "networkId"
        }
        Text {
            text: "OSC Command"
            font: tool.theme.default_font
            color: tool.theme.default_text_color
        }
        RecessedTextInput {
            id: commandInput
            objectName: "commandInput"
            Layout.fillWidth: true
            Keys.onReturnPressed: tool.accept()
        }
        Text {
            text: "Example Commands"
            font: tool.theme.default_font
            color: tool.theme.default_text_color
        }
        Text {
            objectName: "exampleCommands"
            text: "/qarn/volume (-#db)\n/qarn/fadeout (#time)\n/qarn/fadeto (-#db) (#time)"
            font: tool.theme.small_font
            color: tool.theme.dim_text_color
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
