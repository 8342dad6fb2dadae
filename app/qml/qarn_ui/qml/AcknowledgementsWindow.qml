import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window

// The acknowledgements of the open-source components the program uses, shown as the
// controller loads them.
Window {
    id: window

    QarnTheme { id: theme }

    property alias acknowledgementText: textArea.text

    title: "Acknowledgments"
    width: 640
    height: 480
    color: theme.default_bg_color
    visible: true
    modality: Qt.ApplicationModal
    flags: Qt.Dialog | Qt.CustomizeWindowHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint

    // Escape closes the window, and Return (or the keypad's Enter) presses its one,
    // highlighted button, Close, wherever the keyboard is in it. The text takes these keys
    // before any shortcut of the window, so it hands them on itself (see below).
    Shortcut { sequences: [StandardKey.Cancel, "Return", "Enter"]; onActivated: window.close() }

    // The keyboard starts in the text, so that Space and Page Down turn it at once (once
    // the scroll view has taken the text in: focus given before stays behind).
    Component.onCompleted: Qt.callLater(() => textArea.forceActiveFocus(Qt.ActiveWindowFocusReason))

    // Space, Page Down and Page Up turn the text a page, as a reader does. In the program
    // Shift+Space is the music's Stop, taken before the text sees it.
    function turnPage(pages) {
        const view = scroller.contentItem
        const room = Math.max(0, view.contentHeight - view.height)
        view.contentY = Math.max(0, Math.min(room, view.contentY + pages * view.height * 0.9))
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 15

        Text {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            font: theme.default_font
            color: theme.light_text_color
            text: "Qarn Studio uses a variety of software components in its code. We acknowledge the following software components and licenses used in our code."
        }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ScrollBar.vertical: CustomScrollBar {
                parent: scroller
                x: scroller.width - width
                height: scroller.availableHeight
            }
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            Component.onCompleted: if (contentItem.interactive !== undefined) contentItem.interactive = false

            TextArea {
                id: textArea
                objectName: "acknowledgementText"
                readOnly: true
                wrapMode: TextEdit.Wrap
                selectByMouse: true
                font: theme.default_font
                color: theme.default_text_color
                rightPadding: 24
                background: null
                Keys.onEscapePressed: window.close()
                Keys.onReturnPressed: window.close()
                Keys.onEnterPressed: window.close()
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Space || event.key === Qt.Key_PageDown || event.key === Qt.Key_PageUp) {
                        const back = event.key === Qt.Key_PageUp || (event.modifiers & Qt.ShiftModifier)
                        window.turnPage(back ? -1 : 1)
                        event.accepted = true
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    cursorShape: Qt.IBeamCursor
                }
            }
        }

        FlatButton {
            objectName: "closeButton"
            Layout.alignment: Qt.AlignHCenter
            text: "Close"
            isDefault: true
            onClicked: window.close()
        }
    }
}
