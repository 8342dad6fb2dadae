import QtQuick
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// The marker tool's window: one position and the marker's text. The tool controller
// fills the boxes and shows the window; OK sends the bar and beat texts and the marker
// text back and closes it.
EditTool {
    id: tool
    title: isEdit ? "Edit Marker" : "Create Marker"
    width: Math.max(panel.comboBoxWidth * 2.5, titleWidth)
    height: content.y + content.implicitHeight + refusalRoom

    property alias strValue: markerInput.text

    signal createMarkerRequest(string bar, int beat, string value)
    signal changeMarkerRequest(string bar, int beat, string value)
    signal markerToolClosing()

    onWindowClosing: tool.markerToolClosing()

    function accept() {
        tool.refusal = ""
        if (tool.isEdit)
            tool.changeMarkerRequest(panel.inBar, parseInt(panel.inBeat), markerInput.text)
        else
            tool.createMarkerRequest(panel.inBar, parseInt(panel.inBeat), markerInput.text)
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
            onInBarInputChanged: tool.inBarChanged()
            onInBeatInputChanged: tool.inBeatChanged()
            onPressEnter: tool.accept()
        }
        Text {
            text: "Marker"
            font: tool.theme.default_font
            color: tool.theme.default_text_color
        }
        RecessedTextInput {
            id: markerInput
            objectName: "markerInput"
            Layout.fillWidth: true
            Keys.onReturnPressed: tool.accept()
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
