import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Qt5Compat.GraphicalEffects

// A question with up to three answers (accept, cancel, negate), an optional text entry
// and an optional confirmation box that must be ticked before accepting. Exactly one
// answer signal per answer; closing the window from the system answers nothing.
Window {
    id: win

    QarnTheme { id: theme }

    property string type: "INFO"
    property alias text: message.text
    // Takes the place of the window's own title, so the caption stays empty.
    property alias title: titleLine.text
    property alias value: entry.text
    property bool showConfirmation: false
    property string confirmationPreamble: "Please confirm that you want to go on."
    property string confirmationText: "I understand"
    property alias acceptButtonText: acceptButton.text
    property alias cancelButtonText: cancelButton.text
    property alias negateButtonText: negateButton.text
    property alias showNegateButton: negateButton.visible
    property alias showInputField: entry.visible
    // Escape gives the cancel answer even with a third answer shown: for a question whose
    // negate button destroys something (a kept file), Escape must not.
    property bool escapeCancels: false
    property alias entry: entry
    property alias confirmationBox: confirmationBox
    property alias acceptButton: acceptButton
    property alias cancelButton: cancelButton
    property alias negateButton: negateButton

    readonly property bool acceptEnabled: (!showConfirmation || confirmationBox.checked)
                                          && (!entry.visible || entry.text.trim() !== "")

    signal accepted()
    signal cancelled()
    signal negated()

    function getIconFromType(kind) {
        switch (String(kind).toUpperCase()) {
        case "ERROR": return "qrc:/images/error_icon.svg"
        case "WARNING": return "qrc:/images/warning_icon.svg"
        case "INFO": return "qrc:/images/info_icon.svg"
        case "LOCK": return "qrc:/images/lock.svg"
        default: return ""
        }
    }

    function getIconColorFromType(kind) {
        switch (String(kind).toUpperCase()) {
        case "ERROR": return "#FF5757"
        case "WARNING": return "#FFC400"
        case "INFO": return "#00AEEF"
        case "LOCK": return "#AAAAAA"
        default: return "Silver"
        }
    }

    function accept() {
        if (!acceptEnabled)
            return
        win.close()
        win.accepted()
    }
    function cancel() {
        win.close()
        win.cancelled()
    }
    function negate() {
        win.close()
        win.negated()
    }
    // With a third answer shown, the cancel button is a real choice (for the close
    // prompt it discards the user's edits), so Escape takes the negate answer instead,
    // unless the question says otherwise (escapeCancels).
    function dismiss() {
        if (negateButton.visible && !escapeCancels)
            negate()
        else
            cancel()
    }

    visible: false
    modality: Qt.ApplicationModal
    width: 425
    minimumWidth: 425
    maximumWidth: 425
    height: column.height + 32
    minimumHeight: column.height + 32
    maximumHeight: column.height + 32
    color: theme.default_bg_color_popup
    flags: Qt.CustomizeWindowHint | Qt.WindowCloseButtonHint | Qt.Dialog

    // The keyboard starts in the text entry when there is one, else on the accept button,
    // the default, with its focus mark: Return and Space give the accept answer, and Tab
    // goes on to the next answer. While the accept answer waits for the confirmation, the
    // keyboard starts on its box. A hidden entry must not keep it, or Tab would start
    // from there.
    onVisibleChanged: {
        if (!visible)
            return
        if (entry.visible)
            entry.field.forceActiveFocus()
        else if (acceptButton.enabled)
            acceptButton.forceActiveFocus(Qt.TabFocusReason)
        else if (confirmationBox.visible)
            confirmationBox.forceActiveFocus(Qt.TabFocusReason)
        else
            content.forceActiveFocus()
    }

    Item {
        id: content
        objectName: "content"
        anchors.fill: parent
        anchors.margins: 16
        focus: true

        Keys.onEscapePressed: win.dismiss()
        Keys.onReturnPressed: win.accept()
        Keys.onEnterPressed: win.accept()

        Column {
            id: column
            width: parent.width
            spacing: 16

            Item {
                width: 72
                height: 72
                anchors.horizontalCenter: parent.horizontalCenter
                Image {
                    id: icon
                    objectName: "icon"
                    anchors.fill: parent
                    source: win.getIconFromType(win.type)
                    sourceSize: Qt.size(72, 72)
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    visible: false
                }
                ColorOverlay {
                    objectName: "iconOverlay"
                    anchors.fill: icon
                    source: icon
                    color: win.getIconColorFromType(win.type)
                    antialiasing: true
                    visible: icon.source.toString() !== ""
                }
            }
            Text {
                id: titleLine
                anchors.horizontalCenter: parent.horizontalCenter
                color: theme.light_text_color
                font.bold: true
                font.pixelSize: theme.default_font.pixelSize + 1
            }
            Text {
                id: message
                width: parent.width
                wrapMode: Text.Wrap
                font: theme.default_font
                color: theme.default_text_color
                horizontalAlignment: Text.AlignLeft
            }
            Text {
                id: preamble
                objectName: "preamble"
                width: parent.width
                visible: win.showConfirmation && win.confirmationPreamble !== ""
                text: win.confirmationPreamble
                wrapMode: Text.Wrap
                font: theme.default_font
                color: theme.default_text_color
                linkColor: "white"
                horizontalAlignment: Text.AlignLeft
                onLinkActivated: (link) => Qt.openUrlExternally(link)
            }
            CustomCheckbox {
                id: confirmationBox
                visible: win.showConfirmation
                checkboxTextStr: win.confirmationText
                checkboxTextColor: "white"
            }
            RecessedTextInput {
                id: entry
                width: parent.width
                anchors.horizontalCenter: parent.horizontalCenter
                backgroundColor: Qt.lighter(theme.default_bg_color, 1.5)
                field.focus: visible
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10
                FlatButton {
                    id: cancelButton
                    text: "Cancel"
                    onClicked: win.cancel()
                }
                FlatButton {
                    id: acceptButton
                    text: "OK"
                    isDefault: true
                    enabled: win.acceptEnabled
                    onClicked: win.accept()
                }
                FlatButton {
                    id: negateButton
                    text: ""
                    visible: false
                    onClicked: win.negate()
                }
            }
        }
    }
}
