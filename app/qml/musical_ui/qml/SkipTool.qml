import QtQuick
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// The skip tool's window: the range held until the operator goes on.
// The tool controller fills the bar and beat boxes and shows the window; OK sends the
// boxes' texts back and closes it.
EditTool {
    id: tool
    title: isEdit ? "Edit Skip" : "Create Skip"
    width: panel.comboBoxWidth * 2.5
    height: content.implicitHeight + 50

    signal createSkipRequest(var startBar, var startBeat, var endBar, var endBeat)
    signal changeSkipRequest(var startBar, var startBeat, var endBar, var endBeat)
    signal skipToolClosing()

    onWindowClosing: tool.skipToolClosing()

    function accept() {
        tool.validate()
        if (tool.isEdit)
            tool.changeSkipRequest(panel.inBar, panel.inBeat, panel.outBar, panel.outBeat)
        else
            tool.createSkipRequest(panel.inBar, panel.inBeat, panel.outBar, panel.outBeat)
        tool.close()
    }
    // Typed text the spin box has not taken yet.
    function validate() {}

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
            showSelectAll: false
            onInBarInputChanged: tool.inBarChanged()
            onInBeatInputChanged: tool.inBeatChanged()
            onPressEnter: tool.accept()
        }

        EventIdLabel {
            objectName: "eventIdLabel"
            Layout.fillWidth: true
            visible: true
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
