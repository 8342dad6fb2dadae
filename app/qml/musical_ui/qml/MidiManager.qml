import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import com.qarnstudio.qarn_ui

// The MIDI manager: the MIDI source remote commands come from, and one row per command
// with its binding. The rows are made by the controller inside the command column.
Window {
    id: win

    QarnTheme { id: theme }

    property alias sourceModel: sourceBox.model
    property alias sourceStatus: sourceIndicator.value
    property int sourceIndex: 0
    // Why the chosen source is not connected: not among those listed (unplugged), or the
    // reason the system gave when it would not open (busy).
    property string sourceNotice: ""
    // The commands left unassigned because another command keeps their MIDI message.
    property string commandNotice: ""
    property alias commandColumnObject: commandColumn
    property int rowHeight: 50

    signal sourceSelected(int sourceIndex)

    title: "MIDI Manager"
    visible: false
    modality: Qt.ApplicationModal
    width: 660
    minimumWidth: 660
    maximumWidth: 660
    height: content.implicitHeight + 32
    minimumHeight: height
    maximumHeight: height
    color: theme.default_bg_color
    flags: Qt.CustomizeWindowHint | Qt.Dialog | Qt.WindowTitleHint | Qt.WindowCloseButtonHint

    onVisibleChanged: if (visible) closeButton.forceActiveFocus()

    Shortcut {
        sequence: "Escape"
        onActivated: win.close()
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: sourceRow.implicitHeight + 20
            color: Qt.lighter(theme.default_bg_color, 1.25)
            radius: 3
            RowLayout {
                id: sourceRow
                anchors.fill: parent
                anchors.margins: 10
                spacing: 12
                Text {
                    text: "MIDI Source"
                    color: theme.default_text_color
                    font: theme.default_font
                }
                CustomComboBox {
                    id: sourceBox
                    objectName: "sourceBox"
                    Layout.preferredWidth: 250
                    currentIndex: win.sourceIndex
                    onActivated: (index) => win.sourceSelected(index)
                }
                Indicator {
                    id: sourceIndicator
                    objectName: "sourceIndicator"
                }
                Text {
                    objectName: "sourceNotice"
                    visible: win.sourceNotice !== ""
                    text: win.sourceNotice
                    color: theme.default_text_color
                    font: theme.default_font
                    // Whole, as the system gave it: the row grows for it.
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                }
                Item { Layout.fillWidth: true; visible: win.sourceNotice === "" }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: grid.implicitHeight + 20
            color: Qt.lighter(theme.default_bg_color, 1.25)
            radius: 3
            Column {
                id: grid
                anchors.fill: parent
                anchors.margins: 10
                spacing: 4
                Row {
                    Repeater {
                        model: [["Command", 125], ["MIDI Status", 150], ["Channel", 75], ["Note", 75],
                                ["Learn", 100], ["Status", 40]]
                        Text {
                            required property var modelData
                            width: modelData[1]
                            text: modelData[0]
                            horizontalAlignment: modelData[0] === "Status" ? Text.AlignHCenter : Text.AlignLeft
                            color: theme.default_text_header_color
                            font: theme.default_font
                        }
                    }
                }
                Column {
                    id: commandColumn
                    objectName: "commandColumn"
                    width: parent.width
                }
            }
        }

        Text {
            objectName: "commandNotice"
            visible: win.commandNotice !== ""
            text: win.commandNotice
            color: theme.default_text_color
            font: theme.default_font
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }

        FlatButton {
            id: closeButton
            objectName: "closeButton"
            Layout.alignment: Qt.AlignRight
            text: "Close"
            focus: true
            onClicked: win.close()
        }
    }
}
