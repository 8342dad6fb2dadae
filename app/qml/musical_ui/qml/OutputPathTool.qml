import QtQuick
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// Names an output path and chooses the device it plays on.
EditTool {
    id: tool

    property alias pathName: nameInput.text
    property alias pathDevice: deviceBox.currentValue
    property alias pathDeviceIndex: deviceBox.currentIndex
    property var deviceList: ["(default)"]

    signal changePathRequest(string pathName, string pathDevice)
    signal createPathRequest(string pathName, string pathDevice)
    signal pathToolClosing()

    function selectDevice(pathDevice) {
        const at = deviceList.indexOf(pathDevice)
        if (at >= 0)
            deviceBox.currentIndex = at
    }

    function accept() {
        const device = deviceBox.currentIndex >= 0 ? deviceList[deviceBox.currentIndex] : "(default)"
        if (isEdit)
            changePathRequest(nameInput.text, device)
        else
            createPathRequest(nameInput.text, device)
        close()
    }

    function open() {
        show()
        raise()
        nameInput.forceActiveFocus()
    }

    width: Math.max(250, titleWidth)
    height: column.y + column.implicitHeight + refusalRoom
    title: isEdit ? "Edit Output Path" : "Create Output Path"
    onWindowClosing: pathToolClosing()

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: tool.width - 32
        spacing: 8

        Text { text: "Output Path Name"; color: tool.theme.default_text_color; font: tool.theme.default_font }
        RecessedTextInput {
            id: nameInput
            objectName: "nameInput"
            Layout.fillWidth: true
            Keys.onReturnPressed: tool.accept()
        }
        Text {
            text: "Output Device"
            color: tool.theme.default_text_color
            font: tool.theme.default_font
            Layout.topMargin: 6
        }
        CustomComboBox {
            id: deviceBox
            objectName: "deviceBox"
            Layout.fillWidth: true
            implicitHeight: 25
            model: tool.deviceList
            onEnterPressed: tool.accept()
        }
        StandardEditButtons {
            Layout.topMargin: 24
            Layout.fillWidth: true
            onOkayClicked: tool.accept()
            onCancelClicked: tool.close()
        }
    }
}
