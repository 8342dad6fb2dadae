import QtQuick
import QtQuick.Controls
import com.qarnstudio.qarn_ui

// One command of the MIDI manager: its binding (status, channel, note), Learn (Cancel
// while the command learns), and a lamp. While `initializing` is set the boxes' changes
// are the program's own and are not sent back.
Item {
    id: root

    QarnTheme { id: theme }

    property bool learnedCommand: false
    property bool learningCommand: false
    property var columnWidths: [125, 150, 75, 75, 100, 40]
    property alias commandName: nameLabel.text
    property var midiStatusModel: null
    property bool enabledCommand: true
    property int midiStatusIndex: -1
    property int channelIndex: -1
    property int midiNoteIndex: -1
    property bool initializing: true

    signal learnClicked()
    // Learn, pressed again while the command learns (it reads "Cancel" then): the learn
    // ends and the command keeps what it had.
    signal cancelLearnClicked()
    signal midiStatusChanged(int newStatus)
    signal channelChanged(int newChannel)
    signal noteChanged(int newNote)

    function channelNames() {
        var names = []
        for (var i = 1; i <= 16; ++i)
            names.push(String(i))
        return names
    }
    function noteNames() {
        var names = []
        for (var i = 0; i <= 127; ++i)
            names.push(String(i))
        return names
    }

    height: 35
    width: row.width

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        Text {
            id: nameLabel
            width: root.columnWidths[0]
            anchors.verticalCenter: parent.verticalCenter
            text: "Command"
            color: theme.default_text_color
            font: theme.default_font
            elide: Text.ElideRight
        }
        Item {
            width: root.columnWidths[1]
            height: root.height
            CustomComboBox {
                id: statusBox
                objectName: "statusBox"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 10
                model: root.midiStatusModel
                textRole: "displayname"
                valueRole: "value"
                currentIndex: root.midiStatusIndex
                enabled: root.enabledCommand
                onCurrentValueChanged: {
                    if (!root.initializing && currentIndex >= 0 && currentValue !== undefined) {
                        root.midiStatusChanged(currentValue)
                    }
                }
            }
        }
        Item {
            width: root.columnWidths[2]
            height: root.height
            CustomComboBox {
                id: channelBox
                objectName: "channelBox"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 10
                model: root.channelNames()
                currentIndex: root.channelIndex
                enabled: root.enabledCommand
                onCurrentIndexChanged: {
                    if (!root.initializing && currentIndex >= 0)
                        root.channelChanged(currentIndex)
                }
            }
        }
        Item {
            width: root.columnWidths[3]
            height: root.height
            CustomComboBox {
                id: noteBox
                objectName: "noteBox"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 10
                model: root.noteNames()
                currentIndex: root.midiNoteIndex
                enabled: root.enabledCommand
                onCurrentIndexChanged: {
                    if (!root.initializing && currentIndex >= 0)
                        root.noteChanged(currentIndex)
                }
            }
        }
        Item {
            width: root.columnWidths[4]
            height: root.height
            FlatButton {
                id: learnButton
                objectName: "learnButton"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 10
                height: 30
                // Stays enabled while the command learns, and so keeps the keyboard:
                // the learn can be cancelled where it was started, by mouse or key.
                text: root.learningCommand ? "Cancel" : "Learn"
                enabled: root.enabledCommand || root.learningCommand
                onClicked: root.learningCommand ? root.cancelLearnClicked() : root.learnClicked()
            }
        }
        Item {
            width: root.columnWidths[5]
            height: root.height
            Indicator {
                objectName: "indicator"
                anchors.centerIn: parent
                value: root.learnedCommand
                learning: root.learningCommand
            }
        }
    }
}
