import QtQuick
import QtQuick.Dialogs
import com.qarnstudio.qarn_ui

// A read-only field with a "Choose" button that picks one existing file. Owners pass on
// fileUrl; value is the local path, for display.
Item {
    id: root

    property string text: qsTr("Label")
    property string value: ""
    property url fileUrl: Qt.resolvedUrl(".")
    property var nameFilters: []
    property QarnTheme theme: QarnTheme {}
    property alias field: input.field
    property alias shownPath: shownPath
    property alias button: chooseButton
    property alias dialog: fileDialog
    property int spacing: 10
    property int fontSize: 16

    implicitHeight: label.implicitHeight + spacing + input.implicitHeight
    implicitWidth: label.implicitWidth + input.implicitWidth

    // Takes a file the dialog accepted.
    function takeChosenFile(url) {
        fileUrl = url
        value = FilePaths.toLocalPath(url)
        root.textChanged()
    }

    Text {
        id: label
        visible: false
        width: 0
        height: 0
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
        editable: false
        text: root.value
        // A text field scrolls a long path to its end and cuts its first letter; the
        // path is shown elided on the left instead, so its file name stays whole.
        field.visible: false

        Text {
            id: shownPath
            objectName: "shownPath"
            anchors.fill: parent
            anchors.leftMargin: input.textIndent
            anchors.rightMargin: input.textIndent
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideLeft
            text: root.value
            font: input.font
            color: input.textColor
        }
    }
    FlatButton {
        id: chooseButton
        objectName: "chooseButton"
        anchors.right: parent.right
        anchors.top: input.top
        anchors.bottom: input.bottom
        width: 60
        text: qsTr("Choose")
        onClicked: fileDialog.open()
    }

    FileDialog {
        id: fileDialog
        fileMode: FileDialog.OpenFile
        modality: Qt.WindowModal
        nameFilters: root.nameFilters
        onAccepted: {
            root.takeChosenFile(selectedFile)
            close()
        }
    }
}
