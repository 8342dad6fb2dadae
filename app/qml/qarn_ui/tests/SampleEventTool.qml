import QtQuick
import com.qarnstudio.qarn_ui

// A tool window built the way the event tools build theirs: the panel, the buttons and
// the event id label inside an EditTool.
EditTool {
    id: tool
    title: isEdit ? "Edit Sample" : "Create Sample"
    width: panel.comboBoxWidth * 2.5
    height: 300

    signal sampleToolClosing()
    onWindowClosing: tool.sampleToolClosing()

    BarAndBeatPanel {
        id: panel
        objectName: "barAndBeatPanel"
        y: tool.topSpacer.height
        onInBarInputChanged: tool.inBarChanged()
        onInBeatInputChanged: tool.inBeatChanged()
        onPressEnter: buttons.okayClicked()
    }
    StandardEditButtons {
        id: buttons
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        onCancelClicked: tool.close()
        onOkayClicked: tool.close()
    }
    EventIdLabel {
        anchors.bottom: buttons.top
        width: parent.width
        value: tool.eventId
    }
}
