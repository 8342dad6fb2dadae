import QtQuick

// The skip tool's window: the range held until the operator goes on.
RangeToolWindow {
    id: tool
    title: isEdit ? "Edit Skip" : "Create Skip"
    showEventId: true

    signal createSkipRequest(var startBar, var startBeat, var endBar, var endBeat)
    signal changeSkipRequest(var startBar, var startBeat, var endBar, var endBeat)
    signal skipToolClosing()

    onWindowClosing: tool.skipToolClosing()
    onRangeAccepted: (startBar, startBeat, endBar, endBeat) => {
        if (tool.isEdit)
            tool.changeSkipRequest(startBar, startBeat, endBar, endBeat)
        else
            tool.createSkipRequest(startBar, startBeat, endBar, endBeat)
    }
}
