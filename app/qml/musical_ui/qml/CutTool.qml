import QtQuick

// The cut tool's window: the range that playback jumps over.
RangeToolWindow {
    id: tool
    title: isEdit ? "Edit Cut" : "Create Cut"

    signal createCutRequest(var startBar, var startBeat, var endBar, var endBeat)
    signal changeCutRequest(var startBar, var startBeat, var endBar, var endBeat)
    signal cutToolClosing()

    onWindowClosing: tool.cutToolClosing()
    onRangeAccepted: (startBar, startBeat, endBar, endBeat) => {
        if (tool.isEdit)
            tool.changeCutRequest(startBar, startBeat, endBar, endBeat)
        else
            tool.createCutRequest(startBar, startBeat, endBar, endBeat)
    }
}
