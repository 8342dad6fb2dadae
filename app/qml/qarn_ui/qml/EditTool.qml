import QtQuick
import QtQuick.Window
import QtQuick.Layouts

// The window every edit tool derives from. Created hidden by its tool controller, which
// fills the inputs and shows it; the user cannot resize it.
Window {
    id: tool

    property bool isEdit: false
    property string eventId: ""
    // Why the tool would not take the window's values on OK; the window stays open to
    // show it. Set by the tool controller while it handles the request.
    property string refusal: ""
    readonly property alias theme: toolTheme
    readonly property alias topSpacer: spacer
    property alias windowHeight: tool.height
    // The narrowest the window may be to show its title whole in the frame: the title
    // in a bold face, with room for the frame's icon and buttons. Derived windows take
    // the larger of this and their own width.
    readonly property int titleWidth: Math.ceil(titleMetrics.advanceWidth) + 100
    // One line of the window's text, for rooms kept for texts that come and go.
    readonly property real lineSpacing: Math.ceil(textMetrics.lineSpacing)
    // The room under the content kept for a refusal of up to three lines, shown or not:
    // a window that changed its size once shown would move its controls away from the
    // pointer, or be drawn off its frame. Derived windows add it to their content's height.
    readonly property real refusalRoom: 3 * lineSpacing + 20

    signal inBarChanged()
    signal inBeatChanged()
    signal windowClosing()

    width: 360
    height: 300
    title: "Edit Tool"
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    color: toolTheme.default_bg_color

    onClosing: tool.windowClosing()

    // The keyboard starts in the window's first field (the first stop of its Tab order)
    // at every showing, with its focus mark, rather than nowhere. A derived window that
    // puts it elsewhere does so after showing.
    onVisibleChanged: {
        if (!visible)
            return
        const first = tool.contentItem.nextItemInFocusChain(true)
        if (first && first !== tool.contentItem)
            first.forceActiveFocus(Qt.TabFocusReason)
    }

    // After a request on OK: closes unless the tool refused the values.
    function finish() {
        if (tool.refusal === "")
            tool.close()
    }

    // OK and Cancel of the derived window: each kind says what they do.
    function accept() {}
    function cancel() { tool.close() }

    // Return and the keypad's Enter press OK, and Escape leaves, wherever the keyboard is
    // in the window: in a box, in a typed value, on a slider whose value popup was used.
    // An open list or popup takes them first.
    Shortcut { sequences: ["Return", "Enter"]; onActivated: tool.accept() }
    Shortcut { sequence: "Escape"; onActivated: tool.cancel() }

    // The user cannot resize a tool; its size follows what the derived window binds it
    // to, so that it grows with content filled in after completion (bar lists, texts).
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    QarnTheme { id: toolTheme }

    FontMetrics {
        id: textMetrics
        font: toolTheme.default_font
    }

    TextMetrics {
        id: titleMetrics
        font.pixelSize: toolTheme.default_font.pixelSize
        font.bold: true
        text: tool.title
    }

    Rectangle {
        anchors.fill: parent
        color: toolTheme.default_bg_color
    }

    // In the room under the content that every tool window keeps for it (refusalRoom).
    Text {
        objectName: "refusalText"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
        height: tool.refusalRoom - 20
        visible: tool.refusal !== ""
        text: tool.refusal
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        z: 1
        font: toolTheme.default_font
        color: "#E8A33D"
    }

    RowLayout {
        id: spacer
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: tool.height / 10
        Item { Layout.fillWidth: true; Layout.fillHeight: true }
    }
}
