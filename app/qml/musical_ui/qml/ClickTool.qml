import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// The click tool's window: the range and the resolution events can be placed at, on the score's own beats.
// The tool controller fills the bar and beat boxes and shows the window; OK sends the
// boxes' texts back and closes it.
EditTool {
    id: tool
    title: isEdit ? "Edit Click Resolution" : "Change Click Resolution"
    width: Math.max(panel.comboBoxWidth * 2.5, titleWidth)
    height: content.y + content.implicitHeight + refusalRoom
    property var clickCountModel: []
    property alias clickCountIndex: clickBox.currentIndex
    // Why the box shows another resolution than the one chosen or stored; set by the tool
    // controller, gone once the user picks one.
    property string resolutionNotice: ""

    // The resolution chosen, in 32nd notes per click; 0 when nothing is offered.
    function clickValue() {
        const i = clickBox.currentIndex
        return i >= 0 && i < clickCountModel.length ? clickCountModel[i] : 0
    }

    signal createClickRequest(string startBar, int startBeat, string endBar, int endBeat, int value)
    signal changeClickRequest(string startBar, int startBeat, string endBar, int endBeat, int value)
    signal clickToolClosing()
    // Any of the four boxes changed: the tool offers the resolutions allowed there.
    signal updateAvailableClicks()

    onWindowClosing: tool.clickToolClosing()

    function accept() {
        tool.refusal = ""
        tool.validate()
        if (tool.isEdit)
            tool.changeClickRequest(panel.inBar, parseInt(panel.inBeat), panel.outBar, parseInt(panel.outBeat), tool.clickValue())
        else
            tool.createClickRequest(panel.inBar, parseInt(panel.inBeat), panel.outBar, parseInt(panel.outBeat), tool.clickValue())
        tool.finish()
    }
    // Typed text the spin box has not taken yet.
    function validate() {}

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
            onInBarInputChanged: { tool.inBarChanged(); tool.updateAvailableClicks() }
            onInBeatInputChanged: { tool.inBeatChanged(); tool.updateAvailableClicks() }
            onOutBarInputChanged: tool.updateAvailableClicks()
            onOutBeatInputChanged: tool.updateAvailableClicks()
            onPressEnter: tool.accept()
        }

        Text {
            text: "Click Resolution"
            font: tool.theme.default_font
            color: tool.theme.default_text_color
        }
        CustomComboBox {
            id: clickBox
            objectName: "clickCountInput"
            Layout.preferredWidth: panel.comboBoxWidth
            Layout.preferredHeight: 40
            model: tool.clickCountModel
            Component.onCompleted: mainLabel.visible = false
            onActivated: tool.resolutionNotice = ""
            delegate: ItemDelegate {
                id: row
                width: ListView.view ? ListView.view.width : clickBox.width
                height: 40
                highlighted: ListView.isCurrentItem
                background: Rectangle {
                    color: row.highlighted || row.hovered ? Qt.lighter(clickBox.default_popup_bg_color, 1.3)
                                                          : clickBox.default_popup_bg_color
                }
                contentItem: Image {
                    fillMode: Image.PreserveAspectFit
                    horizontalAlignment: Image.AlignLeft
                    source: "qrc:/images/notehead-" + modelData + ".svg"
                    sourceSize.height: 30
                }
            }
            Image {
                objectName: "clickCountImage"
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 24
                anchors.topMargin: 5
                anchors.bottomMargin: 5
                fillMode: Image.PreserveAspectFit
                horizontalAlignment: Image.AlignLeft
                sourceSize.height: 30
                source: tool.clickValue() > 0 ? "qrc:/images/notehead-" + tool.clickValue() + ".svg" : ""
            }
        }

        // Its three lines are kept whether it shows or not, so that the window keeps its size.
        Text {
            objectName: "resolutionNotice"
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.preferredHeight: 3 * tool.lineSpacing
            text: tool.resolutionNotice
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font: tool.theme.default_font
            color: tool.theme.default_text_color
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
