import QtQuick

// The vamp tool's window: the range and how often it is played (∞ until left).
RangeToolWindow {
    id: tool
    title: isEdit ? "Edit Vamp" : "Create Vamp"
    showValue: true
    valueLabel: "Vamp Count"
    valueFrom: 0
    valueTo: 500
    valueDefault: "∞"
    endlessAtZero: true
    hasNotice: true
    showEventId: true

    signal createVampRequest(string startBar, int startBeat, string endBar, int endBeat, int value)
    signal changeVampRequest(string startBar, int startBeat, string endBar, int endBeat, int value)
    signal vampToolClosing()

    onWindowClosing: tool.vampToolClosing()
    onRangeAccepted: (startBar, startBeat, endBar, endBeat, value) => {
        if (tool.isEdit)
            tool.changeVampRequest(startBar, parseInt(startBeat), endBar, parseInt(endBeat), value)
        else
            tool.createVampRequest(startBar, parseInt(startBeat), endBar, parseInt(endBeat), value)
    }
}
