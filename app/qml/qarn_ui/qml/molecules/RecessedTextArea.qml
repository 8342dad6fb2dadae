import QtQuick
import com.qarnstudio.qarn_ui

// The multi-line sibling of the recessed field.
Rectangle {
    id: root

    QarnTheme { id: theme }

    property alias text: editor.text
    property bool editable: true
    property alias horizontalAlignment: editor.horizontalAlignment
    property real textIndent: 0
    property alias editor: editor

    signal editingFinished()
    // Declared like the field's; a multi-line editor reports no user edit of its own.
    signal textEdited()

    implicitWidth: editor.implicitWidth
    implicitHeight: editor.implicitHeight
    color: Qt.lighter(theme.default_bg_color, 1.25)

    // Focus goes straight to the inner field: had the box taken it first, the field would
    // gain and lose it again and report a finished edit that never happened.
    function forceActiveFocus() { editor.forceActiveFocus() }
    onActiveFocusChanged: if (activeFocus) Qt.callLater(() => editor.forceActiveFocus())

    RecessedBevel {}

    TextEdit {
        id: editor
        anchors.fill: parent
        anchors.leftMargin: root.textIndent
        verticalAlignment: TextEdit.AlignTop
        textFormat: TextEdit.PlainText
        color: theme.default_text_color
        font: theme.default_font
        selectByMouse: true
        clip: true
        focus: true
        enabled: root.editable
        onActiveFocusChanged: if (activeFocus) selectAll()
        onEditingFinished: root.editingFinished()
    }
}
