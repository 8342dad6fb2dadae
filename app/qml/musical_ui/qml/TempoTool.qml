import QtQuick

// The tempo scale tool's window: the range and the percent of its tempo.
RangeToolWindow {
    id: tool
    title: isEdit ? "Edit Tempo Scale" : "Scale Tempo"
    showSelectAll: true
    showValue: true
    valueLabel: "Percent Change"
    valueFrom: 50
    valueTo: 200
    valueDefault: 100

    signal createTempoRequest(string startBar, int startBeat, string endBar, int endBeat, int value)
    signal changeTempoRequest(string startBar, int startBeat, string endBar, int endBeat, int value)
    signal tempoToolClosing()

    onWindowClosing: tool.tempoToolClosing()
    onRangeAccepted: (startBar, startBeat, endBar, endBeat, value) => {
        if (tool.isEdit)
            tool.changeTempoRequest(startBar, parseInt(startBeat), endBar, parseInt(endBeat), value)
        else
            tool.createTempoRequest(startBar, parseInt(startBeat), endBar, parseInt(endBeat), value)
    }
}
