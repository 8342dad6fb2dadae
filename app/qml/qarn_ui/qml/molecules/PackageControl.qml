import QtQuick
import QtQuick.Controls
import com.qarnstudio.qarn_ui

// The action button of a packaging form, with one switch and its label beside it.
Item {
    id: root

    QarnTheme { id: theme }

    property string buttonText: qsTr("Package")
    property string toggleText: ""
    property alias toggled: toggleSwitch.checked
    property alias fontSize: toggleLabel.font.pixelSize
    property alias button: actionButton
    property alias toggle: toggleSwitch
    property real spacing: 5

    signal clicked()

    implicitHeight: actionButton.implicitHeight + toggleSwitch.implicitHeight
    implicitWidth: actionButton.implicitWidth + toggleSwitch.implicitWidth

    FlatButton {
        id: actionButton
        objectName: "actionButton"
        x: root.spacing
        anchors.verticalCenter: parent.verticalCenter
        width: 80
        text: root.buttonText
        onClicked: root.clicked()
    }
    Switch {
        id: toggleSwitch
        objectName: "toggle"
        anchors.left: actionButton.right
        anchors.leftMargin: root.spacing
        anchors.verticalCenter: parent.verticalCenter
        scale: activeFocus ? 0.75 : 0.65
        Keys.onReturnPressed: (event) => {
            toggle()
            toggled()
            event.accepted = true
        }
    }
    Text {
        id: toggleLabel
        objectName: "toggleLabel"
        anchors.left: toggleSwitch.right
        anchors.leftMargin: root.spacing
        anchors.verticalCenter: parent.verticalCenter
        text: root.toggleText
        color: theme.default_text_color
    }
}
