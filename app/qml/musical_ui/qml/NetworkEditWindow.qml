import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// Creates or edits one network destination. The window stays open while the port is
// not a number from 1 to 65535, so the opener can say so and nothing typed is lost.
Window {
    id: editWindow

    QarnTheme { id: theme }

    property bool isEdit: false
    property string networkName: "Network"
    property string ipAddress: "127.0.0.1"
    property string mode: "udp"
    property int port: 5501
    property string networkId: ""
    property alias nameField: nameInput
    property alias ipField: ipInput
    property alias portField: portInput

    signal changeRequest(string ip, int port, string mode, string name, string networkId)
    signal createRequest(string ip, int port, string mode, string name)
    signal toolClosing()

    // The typed port, or 0 when it is not a plain decimal number.
    function typedPort() {
        const text = portInput.text.trim()
        return /^[0-9]{1,5}$/.test(text) ? parseInt(text, 10) : 0
    }

    // Fills the fields from the properties and shows the window.
    function open() {
        nameInput.text = networkName
        ipInput.text = ipAddress
        portInput.text = String(port)
        show()
        raise()
        nameInput.forceActiveFocus()
    }

    function accept() {
        const typed = typedPort()
        if (isEdit)
            changeRequest(ipInput.text, typed, mode, nameInput.text, networkId)
        else
            createRequest(ipInput.text, typed, mode, nameInput.text)
        if (typed >= 1 && typed <= 65535)
            close()
    }

    title: isEdit ? "Edit Network Destination" : "Create Network Destination"
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    visible: false
    color: theme.default_bg_color
    width: content.implicitWidth + 32
    height: content.implicitHeight + 32
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    onClosing: toolClosing()

    ColumnLayout {
        id: content
        x: 16
        y: 16
        spacing: 10

        Keys.onEscapePressed: editWindow.close()
        Keys.onReturnPressed: editWindow.accept()

        GridLayout {
            columns: 2
            rowSpacing: 8
            columnSpacing: 12

            Text { text: "Display Name"; color: theme.default_text_color; font: theme.default_font }
            RecessedTextInput {
                id: nameInput
                objectName: "nameInput"
                text: "Network"
                Layout.preferredWidth: 200
            }
            Text { text: "Destination IP Address"; color: theme.default_text_color; font: theme.default_font }
            RecessedTextInput {
                id: ipInput
                objectName: "ipInput"
                text: "127.0.0.1"
                Layout.preferredWidth: 125
                numeric: true
            }
            Text { text: "Port"; color: theme.default_text_color; font: theme.default_font }
            RecessedTextInput {
                id: portInput
                objectName: "portInput"
                text: String(editWindow.port)
                Layout.preferredWidth: 60
                numeric: true
            }
            Text { text: "Mode"; color: theme.default_text_color; font: theme.default_font }
            CustomComboBox {
                id: modeBox
                objectName: "modeBox"
                Layout.preferredWidth: 125
                implicitHeight: 25
                model: [{ text: "UDP", value: "udp" }]
                textRole: "text"
                valueRole: "value"
                onEnterPressed: editWindow.accept()
            }
        }

        StandardEditButtons {
            id: buttons
            Layout.fillWidth: true
            Layout.topMargin: 6
            onOkayClicked: editWindow.accept()
            onCancelClicked: editWindow.close()
        }
    }
}
