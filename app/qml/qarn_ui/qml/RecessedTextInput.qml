import QtQuick
import QtQuick.Controls

// The single-line text field: sunk into the surface, framed in blue while focused, its
// whole text selected when it gains the focus, with a Copy/Cut/Paste menu.
Rectangle {
    id: root

    QarnTheme { id: theme }

    property alias text: input.text
    property color textColor: editable ? theme.default_text_color : Qt.lighter(theme.default_text_color, 0.8)
    property bool editable: true
    property alias horizontalAlignment: input.horizontalAlignment
    property real textIndent: 5
    property font font: theme.default_font
    property alias field: input
    property color backgroundColor: editable ? Qt.lighter(theme.default_bg_color, 1.25)
                                             : Qt.lighter(Qt.lighter(theme.default_bg_color, 1.25), 0.8)
    property real rectHeight: input.implicitHeight + 6
    property alias contextMenu: menu
    // A field of numbers (a count, a port, a time, a level) refuses blanks: none holds
    // one, and Shift+Space pressed in it is then the music's Stop, not a typed space.
    property bool numeric: false

    signal editingFinished()
    signal textEdited()

    clip: true
    implicitHeight: rectHeight
    implicitWidth: input.implicitWidth

    // Focus goes straight to the inner field: had the box taken it first, the field would
    // gain and lose it again and report a finished edit that never happened.
    function forceActiveFocus() { input.forceActiveFocus() }
    onActiveFocusChanged: if (activeFocus) Qt.callLater(() => input.forceActiveFocus())

    Rectangle {
        id: background
        objectName: "background"
        anchors.fill: parent
        color: root.backgroundColor
        RecessedBevel {}
    }

    Rectangle {
        objectName: "focusFrame"
        anchors.fill: parent
        color: "transparent"
        border.width: 2
        border.color: theme.default_selected_color_intense
        opacity: 0.7
        visible: input.activeFocus
    }

    TextInput {
        id: input
        anchors.fill: parent
        anchors.leftMargin: root.textIndent
        verticalAlignment: TextInput.AlignVCenter
        font: root.font
        color: root.textColor
        selectionColor: theme.default_selected_color_intense
        selectByMouse: true
        // The open context menu takes the focus; Copy and Cut still need the selection.
        persistentSelection: menu.visible
        activeFocusOnTab: true
        enabled: root.editable
        clip: true
        validator: root.numeric ? blankless : null

        RegularExpressionValidator {
            id: blankless
            regularExpression: /\S*/
        }

        onActiveFocusChanged: if (activeFocus) selectAll()
        onEditingFinished: root.editingFinished()
        onTextEdited: root.textEdited()

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            enabled: root.editable
            onClicked: menu.popup(input, 0, 0)
        }
    }

    QarnCustomMenu {
        id: menu
        Action {
            text: "Copy"
            enabled: input.selectedText !== ""
            onTriggered: input.copy()
        }
        Action {
            text: "Cut"
            enabled: input.selectedText !== ""
            onTriggered: input.cut()
        }
        Action {
            text: "Paste"
            onTriggered: input.paste()
        }
    }
}
