import QtQuick

// The repeat tool's window: the range and how often it is played.
RangeToolWindow {
    id: tool
    title: isEdit ? "Edit Repeat" : "Create Repeat"
    showValue: true
    valueLabel: "Repeat Count"
    valueFrom: 1
    valueTo: 500
    valueDefault: "2"

    signal createRepeatRequest(string startBar, int startBeat, string endBar, int endBeat, int value)
    signal changeRepeatRequest(string startBar, int startBeat, string endBar, int endBeat, int value)
    signal repeatToolClosing()

    onWindowClosing: tool.repeatToolClosing()
    onRangeAccepted: (startBar, startBeat, endBar, endBeat, value) => {
        if (tool.isEdit)
            tool.changeRepeatRequest(startBar, parseInt(startBeat), endBar, parseInt(endBeat), value)
        else
            tool.createRepeatRequest(startBar, parseInt(startBeat), endBar, parseInt(endBeat), value)
    }
}
