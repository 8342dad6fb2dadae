import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Qt5Compat.GraphicalEffects

// A message window that waits for OK: error, warning or information, optionally with
// a "Do not show again" box. Closing it from the system answers nothing.
Window {
    id: win

    QarnTheme { id: theme }

    property string type: "INFO"
    property alias text: message.text
    // Takes the place of the window's own title, so the caption stays empty.
    property alias title: titleLine.text
    property alias showCheckbox: checkbox.visible
    property alias checkbox: checkbox
    property alias okButton: okButton

    signal accepted()
    signal checkboxConfirmed()

    function getIconFromType(kind) {
        switch (String(kind).toUpperCase()) {
        case "ERROR": return "qrc:/images/error_icon.svg"
        case "WARNING": return "qrc:/images/warning_icon.svg"
        case "INFO": return "qrc:/images/info_icon.svg"
        default: return ""
        }
    }

    function getIconColorFromType(kind) {
        switch (String(kind).toUpperCase()) {
        case "ERROR": return "#FF5757"
        case "WARNING": return "#FFC400"
        case "INFO": return "#00AEEF"
        default: return "Silver"
        }
    }

    function accept() {
        win.visible = false
        win.accepted()
        if (checkbox.checked)
            win.checkboxConfirmed()
    }

    visible: false
    modality: Qt.ApplicationModal
    width: 325
    minimumWidth: 325
    maximumWidth: 325
    height: column.height + 32
    minimumHeight: column.height + 32
    maximumHeight: column.height + 32
    color: theme.default_bg_color_popup
    flags: Qt.CustomizeWindowHint | Qt.WindowCloseButtonHint | Qt.Dialog

    // The window opens on OK, so that Space presses it as Return does; Escape and Return
    // reach the content's keys from there.
    onVisibleChanged: if (visible) okButton.forceActiveFocus()

    Item {
        id: content
        objectName: "content"
        anchors.fill: parent
        anchors.margins: 16
        focus: true

        Keys.onEscapePressed: win.accept()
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
                objectName: "message"
                width: parent.width
                wrapMode: Text.Wrap
                font: theme.default_font
                color: theme.default_text_color
                horizontalAlignment: Text.AlignLeft
            }
            CustomCheckbox {
                id: checkbox
                anchors.horizontalCenter: parent.horizontalCenter
                checkboxTextStr: "Do not show again"
                visible: false
            }
            FlatButton {
                id: okButton
                anchors.horizontalCenter: parent.horizontalCenter
                text: "OK"
                isDefault: true
                onClicked: win.accept()
            }
        }
    }
}
