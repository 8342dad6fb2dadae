import QtQuick
import com.qarnstudio.qarn_ui

// A label above a recessed field.
Item {
    id: root

    property string text: qsTr("Label")
    property alias value: input.text
    property QarnTheme theme: QarnTheme {}
    property bool hasFocus: false
    property alias field: input.field
    property int spacing: 5
    property int fontSize: 16

    implicitHeight: label.implicitHeight + spacing + input.implicitHeight
    implicitWidth: label.implicitWidth + input.implicitWidth

    // Focus goes straight to the inner field: had the box taken it first, the field would
    // gain and lose it again and report a finished edit that never happened.
    function forceActiveFocus() { input.field.forceActiveFocus() }
    onActiveFocusChanged: if (activeFocus) Qt.callLater(() => input.field.forceActiveFocus())

    Text {
        id: label
        width: parent.width
        text: root.text
        font.pixelSize: root.fontSize
        color: root.theme.default_text_color
    }
    RecessedTextInput {
        id: input
        y: label.height + root.spacing
        width: parent.width
        // Owners listen to textChanged for edits of the field.
        onTextEdited: root.textChanged()
    }
}
