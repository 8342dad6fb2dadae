import QtQuick
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// The caesura tool's window: one position and its shift in ticks after the beat. The
// tool controller fills the boxes and the shift's limits and shows the window; OK sends
// the bar and beat texts and the shift back and closes it.
EditTool {
    id: tool
    title: isEdit ? "Edit Caesura" : "Create Caesura"
    width: Math.max(panel.comboBoxWidth * 4.5, titleWidth)
    height: content.y + content.implicitHeight + refusalRoom

    property alias inShiftMin: panel.inMinMicroshift
    property alias inShiftMax: panel.inMaxMicroshift
    property alias inShift: panel.inShift
    property alias inShiftEnabled: panel.inShiftEnabled

    signal createCaesuraRequest(var bar, var beat, real inShift)
    signal changeCaesuraRequest(var bar, var beat, real inShift)
    signal caesuraToolClosing()

    onWindowClosing: tool.caesuraToolClosing()

    function accept() {
        tool.refusal = ""
        if (tool.isEdit)
            tool.changeCaesuraRequest(panel.inBar, panel.inBeat, panel.inShift)
        else
            tool.createCaesuraRequest(panel.inBar, panel.inBeat, panel.inShift)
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
