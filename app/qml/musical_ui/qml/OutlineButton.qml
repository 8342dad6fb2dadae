import QtQuick
import com.qarnstudio.qarn_ui

// The small square toggle of the mixer ("M", "S"). It never changes `checked` itself:
// the lit state always comes from the model.
Rectangle {
    id: root

    QarnTheme { id: theme }

    signal clicked()

    property alias text: label.text
    property bool makeSquare: true
    property int textPadding: 2
    property bool checked: false
    property string toolTipText: ""
    property color uncheckedColor: "#333333"
    property color controlColor: "#26a5de"
    property color checkedFillColor: Qt.darker(controlColor, 4)
    property color uncheckedFillColor: theme.default_bg_color
    property color checkedFontColor: activeColor
    property color uncheckedFontColor: "gray"
    readonly property bool hovered: mouse.containsMouse
    readonly property color activeColor: enabled && checked ? controlColor : uncheckedColor

    readonly property color fillColor: !enabled ? "#333333" : (checked ? checkedFillColor : uncheckedFillColor)
    readonly property color fontColor: !enabled ? "dimgray" : (checked ? checkedFontColor : uncheckedFontColor)

    implicitWidth: makeSquare ? Math.max(label.implicitWidth, label.implicitHeight) + 2 * textPadding
                              : label.implicitWidth + 2 * textPadding
    implicitHeight: makeSquare ? implicitWidth : label.implicitHeight + 2 * textPadding
    width: implicitWidth
    height: implicitHeight
    radius: 4
    border.width: 1
    border.color: hovered && enabled ? Qt.lighter(activeColor, 1.5) : activeColor
    color: hovered && enabled ? Qt.lighter(fillColor, 1.25) : fillColor

    Text {
        id: label
        anchors.centerIn: parent
        text: "M"
        font: theme.default_font
        color: root.hovered && root.enabled ? Qt.lighter(root.fontColor, 1.5) : root.fontColor
        elide: Text.ElideRight
        wrapMode: Text.NoWrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    // In the Tab order; Space and Return press it, as a click does. It keeps those keys
    // while it has the focus, so they do not reach the transport.
    activeFocusOnTab: true
    Keys.onShortcutOverride: (event) => { event.accepted = root.pressKey(event) }
    Keys.onPressed: (event) => {
        if (!root.pressKey(event))
            return
        event.accepted = true
        if (root.enabled && !event.isAutoRepeat)
            root.clicked()
    }
    function pressKey(event) {
        return event.modifiers === Qt.NoModifier
               && (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
    }

    FocusRing {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -3
        radius: root.radius + 2
        visible: root.activeFocus
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onContainsMouseChanged: if (containsMouse) tipLoader.active = true
        onClicked: root.clicked()
    }

    // The tip is made at the first hover: a mixer holds two of these buttons per track.
    Loader {
        id: tipLoader
        active: false
        sourceComponent: Item {
            QarnToolTip {
                parent: root
                visible: root.hovered && root.toolTipText !== ""
                text: root.toolTipText
            }
        }
    }
}
