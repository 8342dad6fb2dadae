import QtQuick

// The plain white text box of the spin box.
Rectangle {
    id: root

    property alias text: edit.text
    property alias editable: edit.enabled
    property alias horizontalAlignment: edit.horizontalAlignment
    property alias field: edit

    signal editingFinished()

    color: "white"
    height: 25
    implicitWidth: 60

    TextInput {
        id: edit
        anchors.fill: parent
        anchors.leftMargin: 15
        anchors.rightMargin: 15
        color: "black"
        verticalAlignment: TextInput.AlignVCenter
        selectByMouse: true
        clip: true
        onEditingFinished: root.editingFinished()
    }
}
