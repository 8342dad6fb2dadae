import QtQuick
import QtQuick.Controls
import QtQuick.Window
import com.qarnstudio.qarn_ui

// The show download at start-up: status, overall progress and Cancel. Its controller
// feeds it from the download's threads through queued signals.
Window {
    id: win

    QarnTheme { id: theme }

    property string statusText: "Starting up..."
    property real received: 0
    property real total: 0
    property alias errorDialog: errorDialog

    signal cancel()
    signal downloadErrorAcknowledged()
    signal statusChanged(string status)
    signal downloadError(string msg)
    signal totalProgressChanged(real bytesReceived, real total)
    signal progressChanged(real bytesReceived, real total)

    // "12/340 MB" above 1 MiB, else "3/90 kB"; the total never reads below 1.
    function progressLabel(bytesReceived, bytesTotal) {
        if (bytesTotal > 1048576)
            return Math.floor(bytesReceived / 1048576) + "/" + Math.max(Math.floor(bytesTotal / 1048576), 1) + " MB"
        return Math.floor(bytesReceived / 1024) + "/" + Math.max(Math.floor(bytesTotal / 1024), 1) + " kB"
    }

    onStatusChanged: function(status) { win.statusText = status }
    onDownloadError: function(msg) {
        errorDialog.text = msg
        errorDialog.visible = true
    }
    onTotalProgressChanged: function(bytesReceived, bytesTotal) {
        win.received = bytesReceived
        win.total = bytesTotal
    }

    title: "Downloading Show"
    width: 480
    height: content.implicitHeight + 30
    minimumWidth: 480
    maximumWidth: 480
    minimumHeight: height
    maximumHeight: height
    modality: Qt.ApplicationModal
    flags: Qt.Dialog | Qt.WindowTitleHint | Qt.CustomizeWindowHint
    color: theme.default_bg_color
    // Shown by its controller once created, so its size follows its laid-out content
    // before the window manager first sees it.
    visible: false

    Column {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 15
        spacing: 12

        Rectangle {
            width: parent.width
            implicitHeight: panel.implicitHeight + 24
            height: implicitHeight
            color: Qt.lighter(theme.default_bg_color, 1.6)
            radius: 3

            Column {
                id: panel
                anchors.fill: parent
                anchors.margins: 12
                spacing: 10

                Text {
                    objectName: "downloadStatusText"
                    width: parent.width
                    text: "Status: " + win.statusText
                    elide: Text.ElideRight
                    color: theme.light_text_color
                    font: theme.default_font
                }
                Row {
                    spacing: 12
                    FlatProgressBar {
                        id: bar
                        objectName: "downloadProgressBar"
                        width: 300
                        anchors.verticalCenter: parent.verticalCenter
                        from: 0
                        to: 1
                        value: win.total > 0 ? Math.min(1, win.received / win.total) : 0
                    }
                    Text {
                        objectName: "downloadProgressLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: win.progressLabel(win.received, win.total)
                        color: theme.light_text_color
                        font: theme.default_font
                    }
                }
            }
        }

        FlatButton {
            objectName: "downloadCancelButton"
            anchors.right: parent.right
            text: "Cancel"
            onClicked: win.cancel()
        }
    }

    FlatDialogWindow {
        id: errorDialog
        objectName: "downloadErrorDialog"
        title: "Error"
        type: "ERROR"
        onAccepted: win.downloadErrorAcknowledged()
    }
}
