import QtQuick
import QtQuick.Controls
import com.qarnstudio.qarn_ui

// The modal "jump to bar" prompt. Enter and "OK" alike leave it open until the
// controller answers through result(), so a bar that is not found shows its message
// under the field, which keeps what was typed for the user to correct.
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
            notFound.text = "Bar not found!"
            field.selectAll()
        }
    }
    function submit() {
        root.barNum = field.text
        root.ok()
    }

    Popup {
        id: popup
        objectName: "jumpToBarPopup"
        parent: Overlay.overlay
        modal: true
        x: 300
        y: 220
        // As wide as the row needs, so the field's hint shows whole.
        width: Math.max(280, content.implicitWidth + leftPadding + rightPadding)
        padding: 5
        background: Rectangle { color: theme.light_background_color }
        Overlay.modal: Rectangle { color: "#88000000" }
        onOpened: field.forceActiveFocus()
        onClosed: { field.text = ""; notFound.text = "" }

        TextMetrics {
            id: hintMetrics
            font: field.font
            text: field.placeholderText
        }

        Column {
            id: content
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 5
            Text {
                objectName: "jumpToBarTitle"
                text: root.titleText
                color: theme.light_text_color
                font: theme.default_font
            }
            Row {
                spacing: 10
                TextField {
                    id: field
                    objectName: "barField"
                    width: Math.max(120, Math.ceil(hintMetrics.advanceWidth) + leftPadding + rightPadding)
                    height: 40
                    placeholderText: "Enter Bar Number"
                    color: theme.light_text_color
                    placeholderTextColor: theme.dim_text_color
                    background: Rectangle { color: "black" }
                    // No bar's text holds a blank, and Shift+Space typed here is the
                    // music's Stop.
                    validator: RegularExpressionValidator { regularExpression: /\S*/ }
                    onAccepted: root.submit()
                    onTextEdited: notFound.text = ""
                }
                FlatButton {
                    objectName: "jumpToBarCancel"
                    width: 60
                    height: 40
                    text: "Cancel"
                    onClicked: root.exit()
                }
                FlatButton {
                    objectName: "jumpToBarOk"
                    width: 60
                    height: 40
                    text: "OK"
                    onClicked: root.submit()
                }
            }
            // Its room is always kept, so nothing moves when it shows.
            Text {
                id: notFound
                objectName: "barNotFound"
                height: Math.ceil(notFoundMetrics.height)
                color: theme.light_text_color
                font: theme.default_font
                TextMetrics {
                    id: notFoundMetrics
                    font: notFound.font
                    text: "Bar not found!"
                }
            }
        }
    }
}
