import QtQuick
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// The window every range tool shares (cut, skip, repeat, vamp, transpose, tempo scale):
// the bar and beat range, for some kinds a whole-number value below it, the event id on
// kinds that show it, and OK / Cancel. Each kind's file sets its title and value row and
// turns `rangeAccepted` into its own create or change request.
// The tool controller fills the bar and beat boxes and shows the window; OK sends the
// boxes' texts and the value as typed back, and closes it unless the tool refused them.
EditTool {
    id: tool
    width: Math.max(panel.comboBoxWidth * 2.5, titleWidth)
    // Tall enough for the Out Beat list of a four-beat bar (rows of 40) between the In
    // boxes and the window's bottom: the list is lifted to stay inside the window, and in
    // a window without a value row it would cover the In Beat value.
    height: Math.max(content.y + content.implicitHeight + refusalRoom, content.y + panel.inBoxesBottom + 4 * 40 + 12)
    property alias intValue: valueInput.intValue
    property alias value: valueInput.value

    // Whether the value row shows, with this label and these limits.
    property bool showValue: false
    property string valueLabel: ""
    property alias valueFrom: valueInput.from
    property alias valueTo: valueInput.to
    property alias valueDefault: valueInput.defaultValue
    // A vamp's count: 0 is shown as "∞", and only "∞" (typed, or stepped down to from 1)
    // is 0; a typed 0 is no count.
    property bool endlessAtZero: false
    // Whether the kind says something of the values chosen before OK (a vamp that starts
    // where another does); its two lines are kept whether it shows or not, so that the
    // window keeps its size.
    property bool hasNotice: false
    // What the tool says of the values chosen before OK; OK still takes them.
    property string notice: ""
    property alias showSelectAll: panel.showSelectAll
    property alias showEventId: eventIdLabel.visible

    // OK with the range boxes' texts and the value as typed (see typedCount).
    signal rangeAccepted(var startBar, var startBeat, var endBar, var endBeat, int value)

    function accept() {
        tool.refusal = ""
        const count = tool.showValue ? valueInput.typedCount() : valueInput.intValue
        tool.rangeAccepted(panel.inBar, panel.inBeat, panel.outBar, panel.outBeat, count)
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
            showSelectAll: false
            onInBarInputChanged: tool.inBarChanged()
            onInBeatInputChanged: tool.inBeatChanged()
            onPressEnter: tool.accept()
        }

        Text {
            visible: tool.showValue
            text: tool.valueLabel
            font: tool.theme.default_font
            color: tool.theme.default_text_color
        }
        RecessedSpinBox {
            id: valueInput
            objectName: "valueInput"
            visible: tool.showValue
            Layout.alignment: Qt.AlignLeft
            from: 1
            to: 500

            // The text a value is shown as.
            function textOf(n) { return tool.endlessAtZero && n === 0 ? "∞" : String(n) }
            function setCount(n) {
                intValue = Math.max(from, Math.min(to, n))
                value = textOf(intValue)
            }
            // The whole number typed, beyond the limits too (the tool keeps an event's own
            // count, which the limits may no longer take, and refuses any other); "∞" is 0
            // where 0 is endless. Anything else (no whole number, a typed 0 where 0 is
            // endless) is handed over as a value beyond the limits, which the tool refuses
            // with its reason: a typed value is never brought within the limits or rounded.
            function typedCount() {
                const typed = String(value).trim()
                if (tool.endlessAtZero && typed === "∞")
                    return 0
                if (!/^[+-]?[0-9]+$/.test(typed))
                    return to + 1
                const n = Number(typed)
                if (tool.endlessAtZero && n === 0)
                    return from - 1
                // Past what an int holds it is no count of any event.
                return Math.abs(n) < 1e9 ? n : to + 1
            }
            // Leaving the field writes a count the tool takes as it is shown ("+3" as
            // "3"); other text stays as typed for OK to refuse.
            function validate() {
                const n = typedCount()
                if (n >= from && n <= to)
                    setCount(n)
            }
            // A step goes from the count typed, when it is one the tool takes.
            onIncrementValue: { validate(); setCount(intValue + 1) }
            onDecrementValue: { validate(); setCount(intValue - 1) }
            onEditingFinished: validate()
        }

        Text {
            objectName: "noticeText"
            Layout.fillWidth: true
            // Wraps within the window's width rather than widening it.
            Layout.preferredWidth: 0
            Layout.preferredHeight: 2 * tool.lineSpacing
            visible: tool.hasNotice
            text: tool.notice
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font: tool.theme.default_font
            color: tool.theme.default_text_color
        }

        EventIdLabel {
            id: eventIdLabel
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
