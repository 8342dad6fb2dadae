import QtQuick

// The transpose tool's window: the range and its half steps up or down.
RangeToolWindow {
    id: tool
    title: isEdit ? "Edit Transposition" : "Transpose Key"
    showSelectAll: true
    showValue: true
    valueLabel: "Half Steps"
    valueFrom: -6
    valueTo: 6
    valueDefault: 0

    signal createTransposeRequest(string startBar, int startBeat, string endBar, int endBeat, int value)
    signal changeTransposeRequest(string startBar, int startBeat, string endBar, int endBeat, int value)
    signal transposeToolClosing()

    onWindowClosing: tool.transposeToolClosing()
    onRangeAccepted: (startBar, startBeat, endBar, endBeat, value) => {
        if (tool.isEdit)
            tool.changeTransposeRequest(startBar, parseInt(startBeat), endBar, parseInt(endBeat), value)
        else
            tool.createTransposeRequest(startBar, parseInt(startBeat), endBar, parseInt(endBeat), value)
    }
}
