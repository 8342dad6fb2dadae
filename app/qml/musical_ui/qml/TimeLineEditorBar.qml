import QtQuick
import com.qarnstudio.qarn_ui

// The edit bar: a button per kind of event to add, then the buttons that act on the
// change log. The controller enables the last six; they start disabled.
Item {
    id: root

    QarnTheme { id: theme }

    property bool sfxEnable: false
    property bool enableOsc: true
    property alias editButtonControl: editButton
    property alias deleteButtonControl: deleteButton
    property alias undoButtonControl: undoButton
    property alias redoButtonControl: redoButton
    property alias saveControl: saveButton
    property alias shareControl: shareButton

    signal caesuraButton()
    signal clickButton()
    signal cutButton()
    signal markerButton()
    signal repeatButton()
    signal skipButton()
    signal tempoScaleButton()
    signal transposeButton()
    signal vampButton()
    signal oscButton()
    signal primarySFXButton()
    signal ambientSFXButton()
    signal editButton()
    signal deleteButton()
    signal undoButton()
    signal redoButton()
    signal saveButton()
    signal shareButton()

    height: 56

    Row {
        id: addRow
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 9

        Text {
            width: 80
            anchors.verticalCenter: parent.verticalCenter
            text: "Controls"
            color: theme.light_text_color
            font.pixelSize: 12
            font.bold: true
            horizontalAlignment: Text.AlignRight
        }
        GraphicButton {
            objectName: "caesuraButton"; text: "Caesura"; imageSource: "qrc:/images/edit_caesura.svg"
            toolTip.text: "Add a pause in timeline"; onClicked: root.caesuraButton()
        }
        GraphicButton {
            objectName: "clickButton"; text: "Click"; imageSource: "qrc:/images/edit_click.svg"
            toolTip.text: "Change the click resolution of the metronome"; onClicked: root.clickButton()
        }
        GraphicButton {
            objectName: "cutButton"; text: "Cut"; imageSource: "qrc:/images/cut.svg"
            toolTip.text: "Remove section"; onClicked: root.cutButton()
        }
        GraphicButton {
            objectName: "markerButton"; text: "Marker"; imageSource: "qrc:/images/edit_marker.svg"
            toolTip.text: "Add reference note"; onClicked: root.markerButton()
        }
        GraphicButton {
            objectName: "repeatButton"; text: "Repeat"; imageSource: "qrc:/images/edit_repeat.svg"
            toolTip.text: "Repeat section"; onClicked: root.repeatButton()
        }
        GraphicButton {
            objectName: "skipButton"; text: "Skip"; imageSource: "qrc:/images/edit_skip.svg"
            toolTip.text: "Jump to end of section"; onClicked: root.skipButton()
        }
        GraphicButton {
            objectName: "tempoButton"; text: "Tempo"; imageSource: "qrc:/images/edit_tempo.svg"
            toolTip.text: "Scale the tempo by percentage"; onClicked: root.tempoScaleButton()
        }
        GraphicButton {
            objectName: "transposeButton"; text: "Transpose"; imageSource: "qrc:/images/edit_transpose.png"
            toolTip.text: "Change the key by half steps"; onClicked: root.transposeButton()
        }
        GraphicButton {
            objectName: "vampButton"; text: "Vamp"; imageSource: "qrc:/images/edit_vamp.svg"
            toolTip.text: "Repeat section indefinitely"; onClicked: root.vampButton()
        }
        GraphicButton {
            id: oscButton
            objectName: "oscButton"; text: "OSC"; imageSource: "qrc:/images/lan.svg"
            enabled: root.enableOsc
            toolTip.text: root.enableOsc ? "Create an OSC command" : "Unavailable in Vel|ora"
            onClicked: root.oscButton()
        }
        GraphicButton {
            objectName: "primarySFXButton"; text: "SFX"; imageSource: "qrc:/images/sfx.svg"
            visible: root.sfxEnable; onClicked: root.primarySFXButton()
        }
        GraphicButton {
            objectName: "ambientSFXButton"; text: "Ambient"; imageSource: "qrc:/images/ambient_audio_event.svg"
            visible: root.sfxEnable; onClicked: root.ambientSFXButton()
        }
    }

    Row {
        id: logRow
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 9

        GraphicButton {
            id: editButton
            objectName: "editButton"; text: "Edit"; imageSource: "qrc:/images/edit_edit.svg"; enabled: false
            toolTip.text: "Edit the selected event"; onClicked: root.editButton()
        }
        GraphicButton {
            id: deleteButton
            objectName: "deleteButton"; text: "Delete"; imageSource: "qrc:/images/edit_delete.svg"; enabled: false
            toolTip.text: "Delete the selected event"; onClicked: root.deleteButton()
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            GraphicButton {
                id: undoButton
                objectName: "undoButton"; text: "Undo"; width: 42; enabled: false
                toolTip.text: "Undo the last change"; onClicked: root.undoButton()
            }
            GraphicButton {
                id: redoButton
                objectName: "redoButton"; text: "Redo"; width: 42; enabled: false
                toolTip.text: "Redo the last change"; onClicked: root.redoButton()
            }
        }
        GraphicButton {
            id: saveButton
            objectName: "saveButton"; text: "Save"; imageSource: "qrc:/images/save.svg"; enabled: false
            toolTip.text: "Save changes to local device (not shared)"; onClicked: root.saveButton()
        }
        GraphicButton {
            id: shareButton
            objectName: "shareButton"; text: "Share"; imageSource: "qrc:/images/share.svg"; enabled: false
            toolTip.text: "Save and send changes to cast"; onClicked: root.shareButton()
        }
    }
}
