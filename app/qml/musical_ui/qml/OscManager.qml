import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import QtQuick.Dialogs
import com.qarnstudio.qarn_ui

// The OSC settings of this machine and the show's network destinations. Edits change
// the list at once; only OK hands them on.
Window {
    id: oscWindow

    QarnTheme { id: theme }

    property alias oscEnabled: enabledBox.checked
    property alias oscListenPortString: portInput.text
    property var networkModel: null
    property url defaultQLabLocation
    property alias networkList: list
    property alias editWindow: networkEdit

    signal okay()
    signal exportQLab(string folder)
    signal createNetwork(string ip, int port, string mode, string name)
    signal editNetwork(int index, string ip, int port, string mode, string name, string networkId)
    signal deleteNetwork()
    signal newButton()
    signal editButton()
    signal idFill()
    signal idReset()

    function openCreate() {
        networkEdit.isEdit = false
        networkEdit.networkName = "New Network Destination"
        networkEdit.ipAddress = "127.0.0.1"
        networkEdit.port = 8000
        networkEdit.mode = "udp"
        networkEdit.networkId = ""
        networkEdit.open()
    }

    function openEdit() {
        const row = list.currentIndex
        if (!networkModel || row < 0 || row >= list.count)
            return
        networkEdit.isEdit = true
        networkEdit.ipAddress = networkModel.dataStr(row, "ipAddress")
        networkEdit.port = networkModel.dataStr(row, "port")
        networkEdit.mode = networkModel.dataStr(row, "mode")
        networkEdit.networkName = networkModel.dataStr(row, "name")
        networkEdit.networkId = networkModel.dataStr(row, "networkId")
        networkEdit.open()
    }

    function deleteSelected() {
        const row = list.currentIndex
        if (networkModel && row >= 0 && row < list.count)
            networkModel.removeRows(row, 1)
    }

    title: "OSC Manager"
    modality: Qt.ApplicationModal
    flags: Qt.Dialog | Qt.CustomizeWindowHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    visible: false
    color: theme.default_bg_color
    width: 550
    height: content.implicitHeight + 32
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    ColumnLayout {
        id: content
        x: 16
        y: 16
        width: oscWindow.width - 32
        spacing: 8

        Keys.onEscapePressed: oscWindow.close()
        Keys.onReturnPressed: oscWindow.okay()

        Text {
            text: "Application OSC Settings"
            font: theme.heavy_label
            color: theme.light_text_color
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: settingsColumn.implicitHeight + 20
            color: Qt.lighter(theme.default_bg_color, 1.25)

            ColumnLayout {
                id: settingsColumn
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 8

                CustomCheckbox {
                    id: enabledBox
                    objectName: "enabledBox"
                    checkboxTextStr: "Allow incoming OSC connections"
                }
                RowLayout {
                    spacing: 8
                    Text { text: "OSC Listening Port:"; color: theme.default_text_color; font: theme.default_font }
                    RecessedTextInput {
                        id: portInput
                        objectName: "portInput"
                        Layout.preferredWidth: 75
                        numeric: true
                    }
                    Text { text: "(UDP)"; color: theme.default_text_color; font: theme.default_font }
                }
                RowLayout {
                    spacing: 8
                    Text { text: "Export QLab OSC Patch File"; color: theme.default_text_color; font: theme.default_font }
                    FlatButton {
                        objectName: "exportButton"
                        text: "Export"
                        Layout.preferredWidth: 80
                        onClicked: {
                            if (oscWindow.defaultQLabLocation.toString() !== "")
                                folderDialog.currentFolder = oscWindow.defaultQLabLocation
                            folderDialog.open()
                        }
                    }
                }
            }
        }

        Text {
            text: "Network Paths"
            font: theme.heavy_label
            color: theme.light_text_color
            Layout.topMargin: 6
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: networkColumn.implicitHeight + 20
            color: Qt.lighter(theme.default_bg_color, 1.25)

            ColumnLayout {
                id: networkColumn
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 8

                CustomTwoColumnListView {
                    id: list
                    objectName: "networkList"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 200
                    model: oscWindow.networkModel
                    colWidths: [width * 0.45, width * 0.55 - leftSpacerWidth]
                    currentIndex: -1
                }
                RowLayout {
                    spacing: 10
                    FlatButton {
                        objectName: "newButton"
                        text: "New Network"
                        onClicked: oscWindow.openCreate()
                    }
                    FlatButton {
                        objectName: "editButton"
                        text: "Edit"
                        Layout.preferredWidth: 80
                        enabled: list.currentIndex >= 0
                        onClicked: oscWindow.openEdit()
                    }
                    FlatButton {
                        objectName: "deleteButton"
                        text: "Delete"
                        Layout.preferredWidth: 80
                        enabled: list.currentIndex >= 0
                        onClicked: oscWindow.deleteSelected()
                    }
                }
            }
        }

        StandardEditButtons {
            objectName: "buttons"
            Layout.fillWidth: true
            Layout.topMargin: 8
            onOkayClicked: oscWindow.okay()
            onCancelClicked: oscWindow.close()
        }
    }

    FolderDialog {
        id: folderDialog
        onAccepted: oscWindow.exportQLab(selectedFolder.toString())
    }

    NetworkEditWindow {
        id: networkEdit
        transientParent: oscWindow
        onChangeRequest: (ip, port, mode, name, networkId) =>
            oscWindow.editNetwork(list.currentIndex, ip, port, mode, name, networkId)
        onCreateRequest: (ip, port, mode, name) => oscWindow.createNetwork(ip, port, mode, name)
    }
}
