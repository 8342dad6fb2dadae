import QtQuick
import QtQuick.Layouts

// A recessed field between "-" and "+". The owner steps intValue and writes value; the
// spin box only enables its buttons against from and to. Up and Down in the field step
// as the buttons do, and blanks cannot be typed into it: no count holds one.
Item {
    id: root

    property alias value: field.text
    property int intValue: 1
    property bool editable: true
    property real inputWidth: 50
    property int from: 0
    property int to: 99
    property real textIndent: 5
    property alias decrementButton: minus
    property alias incrementButton: plus
    property alias field: field
    property var defaultValue: "∞"
    property bool inputFocus: false

    signal incrementValue()
    signal decrementValue()
    signal editingFinished()
    signal textEdited()

    height: 25
    width: row.implicitWidth + 2
    implicitHeight: 25
    implicitWidth: row.implicitWidth + 2

    onIntValueChanged: {
        minus.enabled = intValue > from
        plus.enabled = intValue < to
    }

    // The field passes Up and Down on (a single line has no use for them).
    Keys.onUpPressed: (event) => {
        event.accepted = true
        if (plus.enabled)
            root.incrementValue()
    }
    Keys.onDownPressed: (event) => {
        event.accepted = true
        if (minus.enabled)
            root.decrementValue()
    }

    Component.onCompleted: {
        intValue = (defaultValue === "∞") ? from : parseInt(defaultValue)
        value = String(defaultValue)
    }

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 0

        FlatButton {
            id: minus
            text: "-"
            Layout.preferredWidth: 25
            Layout.preferredHeight: 25
            onClicked: root.decrementValue()
        }
        RecessedTextInput {
            id: field
            Layout.preferredWidth: root.inputWidth
            Layout.preferredHeight: 25
            Layout.fillWidth: true
            horizontalAlignment: TextInput.AlignHCenter
            editable: root.editable
            textIndent: root.textIndent
            focus: root.inputFocus
            numeric: true
            onTextEdited: root.textEdited()
            onEditingFinished: root.editingFinished()
        }
        FlatButton {
            id: plus
            text: "+"
            Layout.preferredWidth: 25
            Layout.preferredHeight: 25
            onClicked: root.incrementValue()
        }
    }
}
