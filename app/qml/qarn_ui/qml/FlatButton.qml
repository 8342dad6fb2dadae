import QtQuick
import QtQuick.Controls

// The flat push button of every dialog and tool window; isDefault gives the blue
// accept style.
Button {
    id: control

    QarnTheme { id: theme }

    property bool isDefault: false
    property color normalColor: isDefault ? "#26a5de" : "#525252"
    property color activeColor: Qt.lighter(normalColor, 0.64)
    property color hoverColor: Qt.lighter(normalColor, 1.25)
    property color backgroundColorToUse: enabled ? normalColor : Qt.lighter("#525252", 0.8)
    property alias toolTip: tip

    implicitHeight: 25
    implicitWidth: label.implicitWidth + 25
    focusPolicy: Qt.StrongFocus
    font: theme.default_font

    // Return and the keypad's Enter press the button that has the focus, as Space does:
    // the window's own Return (its default button) acts only while no button has it. The
    // override keeps a window's Return shortcut from taking the key first.
    Keys.onShortcutOverride: (event) => {
        event.accepted = control.enabled && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
    }
    Keys.onReturnPressed: (event) => control.pressByKey(event)
    Keys.onEnterPressed: (event) => control.pressByKey(event)
    function pressByKey(event) {
        event.accepted = true
        if (!control.enabled)
            return
        if (control.checkable)
            control.toggle()
        control.clicked()
    }

    contentItem: Text {
        id: label
        text: control.text
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: !control.enabled ? Qt.lighter("silver", 1.5) : (control.down ? "silver" : "white")
        opacity: control.enabled ? 1.0 : 0.3
    }

    background: Rectangle {
        radius: 3
        color: (control.enabled && (control.hovered || control.activeFocus))
               ? (control.pressed ? control.activeColor : control.hoverColor)
               : control.backgroundColorToUse
    }

    // Around the button with a gap, so that it shows on the blue default button too.
    FocusRing {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -3
        radius: 5
        visible: control.activeFocus
    }

    QarnToolTip {
        id: tip
        visible: control.hovered && text !== ""
    }
}
