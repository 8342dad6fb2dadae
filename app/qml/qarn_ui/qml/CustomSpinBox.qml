import QtQuick

// An integer spin box that keeps its value within from..to; with underflowWithInfinite
// the number below `from` is shown as "Infinite".
Item {
    id: root

    property alias value: field.text
    property int intValue: 1
    property alias editable: field.editable
    property bool underflowWithInfinite: false
    property int from: 0
    property int to: 99
    property alias decrementButton: minus
    property alias incrementButton: plus
    property alias field: field

    signal validateInput()

    height: 25
    implicitWidth: 100

    Row {
        id: row
        anchors.fill: parent
        FlatButton {
            id: minus
            text: "-"
            width: 25
            height: 25
            onClicked: root.intValue -= 1
            onDoubleClicked: root.intValue -= 1
        }
        CustomTextInput {
            id: field
            width: root.width - 50 - 4 * row.spacing
            height: 25
            text: "1"
            horizontalAlignment: TextInput.AlignHCenter
            onEditingFinished: root.validateInput()
        }
        FlatButton {
            id: plus
            text: "+"
            width: 25
            height: 25
            onClicked: root.intValue += 1
            onDoubleClicked: root.intValue += 1
        }
    }

    onIntValueChanged: applyLimits()
    Component.onCompleted: applyLimits()

    onValidateInput: {
        const typed = parseInt(field.text)
        if (isNaN(typed)) {
            if (underflowWithInfinite) {
                intValue = from - 1
                field.text = "Infinite"
            } else {
                field.text = intValue.toString()
            }
            return
        }
        const clamped = Math.max(from, Math.min(to, typed))
        intValue = clamped
        field.text = clamped.toString()
    }

    function applyLimits() {
        const v = intValue
        let infinite = false
        if (v === from && !underflowWithInfinite) {
            minus.enabled = false
        } else if (underflowWithInfinite && v === from - 1) {
            infinite = true
            minus.enabled = false
        } else if (v < from) {
            intValue = from  // re-enters with the limit applied
            return
        } else {
            minus.enabled = true
        }
        if (v === to) {
            plus.enabled = false
        } else if (v > to) {
            intValue = to
            return
        } else {
            plus.enabled = true
        }
        field.text = infinite ? "Infinite" : v.toString()
    }
}
