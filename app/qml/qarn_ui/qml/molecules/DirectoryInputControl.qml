import QtQuick
import QtQuick.Dialogs
import com.qarnstudio.qarn_ui

// A labelled, editable folder path with a "Choose" button that opens a folder dialog.
Item {
    id: root

    property string text: qsTr("Label")
    property string value: ""
    property QarnTheme theme: QarnTheme {}
    property alias field: input.field
    property alias button: chooseButton
    property alias dialog: folderDialog
    property int spacing: 10
    property int fontSize: 16

    implicitHeight: label.implicitHeight + spacing + input.implicitHeight
    implicitWidth: label.implicitWidth + input.implicitWidth

    // Takes a folder the dialog accepted, as a local path.
    function takeChosenFolder(url) {
        value = FilePaths.toLocalPath(url)
        root.textChanged()
    }

    Text {
        id: label
        width: parent.width
        text: root.text
        font.pixelSize: root.fontSize
        color: root.theme.default_text_color
    }
    RecessedTextInput {
        id: input
        objectName: "field"
        y: label.height + root.spacing
        anchors.left: parent.left
        anchors.right: chooseButton.left
        anchors.rightMargin: root.spacing
        text: root.value
        onTextEdited: {
            root.value = text
            root.textChanged()
        }
    }
    FlatButton {
        id: chooseButton
        objectName: "chooseButton"
        anchors.right: parent.right
        anchors.top: input.top
        anchors.bottom: input.bottom
        width: 80
        text: qsTr("Choose")
        onClicked: folderDialog.open()
    }

    FolderDialog {
        id: folderDialog
        modality: Qt.WindowModal
        onAccepted: {
            root.takeChosenFolder(selectedFolder)
            close()
        }
    }
}
