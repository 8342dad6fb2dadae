import QtQuick
import QtQuick.Layouts

// Cancel and OK of every edit tool. Escape cancels while the row or one of its buttons
// has the focus; Return and the keypad Enter press the button that has the focus (the
// button takes them), and Return presses OK while the row itself has it.
Item {
    id: root

    readonly property alias okButton: ok
    readonly property alias cancelButton: cancel

    signal okayClicked()
    signal cancelClicked()

    implicitWidth: row.implicitWidth
    implicitHeight: cancel.implicitHeight

    Keys.onEscapePressed: (event) => {
        root.cancelClicked()
        event.accepted = true
    }
    Keys.onReturnPressed: (event) => {
        root.okayClicked()
        event.accepted = true
    }

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 20

        Item { Layout.fillWidth: true }
        FlatButton {
            id: cancel
            objectName: "cancelButton"
            text: "Cancel"
            Layout.preferredWidth: 80
            Layout.alignment: Qt.AlignRight
            onClicked: root.cancelClicked()
        }
        FlatButton {
            id: ok
            objectName: "okButton"
            text: "OK"
            isDefault: true
            Layout.preferredWidth: cancel.Layout.preferredWidth
            Layout.alignment: Qt.AlignRight
            onClicked: root.okayClicked()
        }
    }
}
