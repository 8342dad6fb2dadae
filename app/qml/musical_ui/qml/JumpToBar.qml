import QtQuick
import QtQuick.Controls
import com.qarnstudio.qarn_ui

// The modal "jump to bar" prompt. It stays open after Enter until the controller
// answers through result(); "OK" closes it at once.
Item {
    id: root

    QarnTheme { id: theme }

    property string barNum: "0"
    property alias promptText: field.placeholderText
    property var rootWindow: null
    property int fontSize: 10
    property string titleText: "Enter a bar number:"
    readonly property alias popup: popup

    signal ok()

    function open() { popup.open() }
    function exit() { field.text = ""; popup.close() }
    function result(success) {
        if (success) {
            popup.close()
        } else {
            field.text = "Bar not found!"
            field.selectAll()
        }
    }
    function submit() {
        root.barNum = field.text
        field.text = ""
        root.ok()
    }

    Popup {
        id: popup
        objectName: "jumpToBarPopup"
        parent: Overlay.overlay
        modal: true
        x: 300
        y: 220
        width: 280
        height: 50
        padding: 5
        background: Rectangle { color: theme.light_background_color }
        Overlay.modal: Rectangle { color: "#88000000" }
        onOpened: field.forceActiveFocus()
        onClosed: field.text = ""

        Row {
            anchors.centerIn: parent
            spacing: 10
            TextField {
                id: field
                objectName: "barField"
                width: 120
                height: 40
                placeholderText: "Enter Bar Number"
                color: theme.light_text_color
                placeholderTextColor: theme.dim_text_color
                background: Rectangle { color: "black" }
                onAccepted: root.submit()
            }
            FlatButton {
                width: 60
                height: 40
                text: "Cancel"
                onClicked: root.exit()
            }
            FlatButton {
                width: 60
                height: 40
                text: "OK"
                onClicked: {
                    root.submit()
                    popup.close()
                }
            }
        }
    }
}
