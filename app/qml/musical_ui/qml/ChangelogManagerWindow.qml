import QtQuick
import QtQuick.Controls
import QtQuick.Window
import com.qarnstudio.qarn_ui

// The past-logs window: the change logs on this computer and on the show server; the
// chosen one is loaded with "Load Selected".
Window {
    id: win

    QarnTheme { id: theme }

    property var localModel: null
    property var serverModel: null
    // Why the server list is empty (no server, no answer, no logs), shown in its place.
    property string serverNote: ""
    property alias localList: localList
    property alias serverList: serverList

    signal loadSelectedLocal(int index)
    signal loadSelectedServer(int index)

    function loadSelected() {
        if (localList.currentIndex >= 0)
            win.loadSelectedLocal(localList.currentIndex)
        else if (serverList.currentIndex >= 0)
            win.loadSelectedServer(serverList.currentIndex)
    }

    title: "Event Log Manager"
    width: 650
    height: 400
    minimumWidth: 500
    minimumHeight: 300
    flags: Qt.Dialog | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    // Not modal: the main window's keys (Ctrl+Q among them) work while the list is open,
    // as beside the effect manager.
    visible: false
    color: theme.default_bg_color

    Shortcut { sequence: StandardKey.Cancel; onActivated: win.close() }

    // The keyboard starts in the local list at every opening.
    onVisibleChanged: if (visible) localList.listView.forceActiveFocus(Qt.ActiveWindowFocusReason)

    Row {
        id: lists
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: loadButton.top
        anchors.margins: 15
        spacing: 15

        ChangelogList {
            id: localList
            objectName: "localLogList"
            width: (lists.width - lists.spacing) / 2
            height: lists.height
            title: "Local Logs"
            model: win.localModel
            onRowClicked: serverList.currentIndex = -1
            onRowActivated: win.loadSelected()
        }
        ChangelogList {
            id: serverList
            objectName: "serverLogList"
            width: (lists.width - lists.spacing) / 2
            height: lists.height
            title: "Server Logs"
            model: win.serverModel
            emptyText: win.serverNote
            onRowClicked: localList.currentIndex = -1
            onRowActivated: win.loadSelected()
        }
    }

    FlatButton {
        id: loadButton
        objectName: "loadSelectedButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 15
        text: "Load Selected"
        font.pixelSize: 14
        isDefault: true
        enabled: localList.currentIndex >= 0 || serverList.currentIndex >= 0
        onClicked: win.loadSelected()
    }
}
