import QtQuick
import QtQuick.Layouts

// The read-only event id of an edit tool; a click copies it to the clipboard.
Item {
    id: root

    QarnTheme { id: theme }

    property string value: ""
    property alias text: caption.text
    readonly property alias field: field
    readonly property alias copiedNotice: copied

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    function copyToClipboard() {
        field.selectAll()
        field.copy()
        copied.visible = true
        // A burst of clicks keeps the first deadline.
        if (!hideTimer.running)
            hideTimer.start()
    }

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right

        Text {
            id: caption
            text: "Event ID:"
            font: theme.small_font
            color: theme.dim_text_color
        }
        TextEdit {
            id: field
            objectName: "eventIdField"
            Layout.fillWidth: true
            readOnly: true
            wrapMode: TextEdit.Wrap
            text: root.value === "" ? "(none)" : root.value
            font: theme.small_font
            color: theme.dim_text_color
            selectionColor: "transparent"
            selectedTextColor: theme.dim_text_color

            MouseArea {
                id: copyArea
                objectName: "copyArea"
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.copyToClipboard()
            }
            QarnToolTip {
                text: "Click to Copy to Clipboard"
                delay: 1000
                timeout: 5000
                visible: copyArea.containsMouse
            }
        }
        Text {
            id: copied
            objectName: "copiedNotice"
            text: "Copied!"
            visible: false
            font: theme.small_font
            color: theme.dim_text_color
        }
    }

    Timer {
        id: hideTimer
        objectName: "copiedTimer"
        interval: 1000
        repeat: false
        onTriggered: copied.visible = false
    }
}
