import QtQuick
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// The cut tool's window: the range that playback jumps over.
// The tool controller fills the bar and beat boxes and shows the window; OK sends the
// boxes' texts back and closes it.
EditTool {
    id: tool
    title: isEdit ? "Edit Cut" : "Create Cut"
    width: panel.comboBoxWidth * 2.5
    height: content.implicitHeight + 50

    signal createCutRequest(var startBar, var startBeat, var endBar, var endBeat)
    signal changeCutRequest(var startBar, var startBeat, var endBar, var endBeat)
    signal cutToolClosing()

    onWindowClosing: tool.cutToolClosing()

    function accept() {
        tool.validate()
        if (tool.isEdit)
            tool.changeCutRequest(panel.inBar, panel.inBeat, panel.outBar, panel.outBeat)
        else
            tool.createCutRequest(panel.inBar, panel.inBeat, panel.outBar, panel.outBeat)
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
