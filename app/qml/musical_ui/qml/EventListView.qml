import QtQuick
import QtQuick.Controls
import com.qarnstudio.qarn_ui

// The current song's change-log events: type icon, in, out, type and value. A click
// selects the event, a double-click asks to edit it. An OSC cue cannot be edited while
// the product has OSC off: asked to, its row says so instead.
Item {
    id: root

    QarnTheme { id: theme }

    property alias model: list.model
    property alias currentIndex: list.currentIndex
    property bool enableOsc: true
    readonly property real columnBase: list.width - scrollBar.width - 10
    // Every kind text a row can show: the "Type" column is never narrower than the
    // longest of them, and the in, out and value columns share what is left.
    readonly property var kindTexts: ["Vamp", "Repeat", "Cut", "Transpose", "TempoScale", "Marker", "Click",
        "Fermata", "Skip", "Caesura", "Sfx", "Ambient Sfx", "OSC"]
    readonly property real typeColumnWidth: {
        let widest = 0
        for (const kind of kindTexts)
            widest = Math.max(widest, kindMetrics.advanceWidth(kind))
        return Math.ceil(widest) + 10
    }
    readonly property var columnWidths: {
        const icon = Math.floor(columnBase * 0.07)
        const type = Math.max(Math.floor(columnBase * 0.19), typeColumnWidth)
        const rest = Math.max(0, columnBase - icon - type)
        return [icon, Math.floor(rest * 0.22 / 0.74), Math.floor(rest * 0.22 / 0.74), type,
                Math.floor(rest * 0.3 / 0.74)]
    }

    FontMetrics {
        id: kindMetrics
        font: theme.default_font
    }

    signal currentItemChanged(int index)
    signal editSelectedItem()

    function listKey(key) {
        return key === Qt.Key_Up || key === Qt.Key_Down || key === Qt.Key_Return || key === Qt.Key_Enter
    }

    function iconFor(type) {
        switch (type) {
        case "Caesura": return "qrc:/images/caesura.svg"
        case "Click": return "qrc:/images/click_event.svg"
        case "Cut": return "qrc:/images/cut.svg"
        case "Fermata":
        case "Skip": return "qrc:/images/fermata_event.svg"
        case "Repeat": return "qrc:/images/repeat_event.svg"
        case "Tempo":
        case "TempoScale": return "qrc:/images/tempo_event.svg"
        case "Vamp": return "qrc:/images/vamp_event.svg"
        case "Transpose": return "qrc:/images/transpose_event.svg"
        case "Sfx": return "qrc:/images/sfx.svg"
        case "Ambient Sfx": return "qrc:/images/ambient_audio_event.svg"
        case "OSC": return "qrc:/images/lan.svg"
        default: return ""
        }
    }

    Rectangle {
        id: header
        width: parent.width
        height: 35
        color: theme.default_bg_color
        Row {
            x: 5
            anchors.verticalCenter: parent.verticalCenter
            Repeater {
                model: ["", "In", "Out", "Type", "Value"]
                Text {
                    required property int index
                    required property string modelData
                    width: root.columnWidths[index]
                    text: modelData
                    color: theme.default_text_header_color
                    font: theme.default_font
                    elide: Text.ElideRight
                }
            }
        }
        Rectangle { y: parent.height - 2 * theme.bevel_width; width: parent.width; height: theme.bevel_width; color: theme.bevel_dark_color }
        Rectangle { y: parent.height - theme.bevel_width; width: parent.width; height: theme.bevel_width; color: theme.bevel_light_color }
    }

    ListView {
        id: list
        objectName: "eventList"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        currentIndex: -1
        boundsBehavior: Flickable.StopAtBounds
        highlightMoveDuration: 250
        highlightFollowsCurrentItem: true
        highlight: Rectangle { color: theme.default_selected_color }
        ScrollBar.vertical: CustomScrollBar { id: scrollBar; policy: ScrollBar.AlwaysOn }
        onCurrentIndexChanged: root.currentItemChanged(currentIndex)

        // From the keyboard as with the mouse: Up and Down choose the row above or below
        // (the first when none is chosen), Return and Enter ask to edit it. The list keeps
        // these keys while it has the focus, also at its ends.
        activeFocusOnTab: true
        keyNavigationEnabled: false
        Keys.onShortcutOverride: (event) => { event.accepted = root.listKey(event.key) }
        Keys.onPressed: (event) => {
            if (!root.listKey(event.key))
                return
            event.accepted = true
            if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                if (count === 0)
                    return
                const next = currentIndex < 0 ? 0 : Math.max(0, Math.min(count - 1, currentIndex + (event.key === Qt.Key_Up ? -1 : 1)))
                if (next !== currentIndex) {
                    currentIndex = next
                    positionViewAtIndex(next, ListView.Contain)
                }
            } else if (currentIndex >= 0 && currentItem) {
                currentItem.edit()
            }
        }

        delegate: Item {
            id: row
            required property int index
            required property string type
            required property string count
            // "in" is a keyword of the language: read through the model object.
            required property var model
            readonly property string inText: model["in"]
            readonly property string outText: model["out"]
            width: ListView.view.width
            height: 25

            Row {
                x: 5
                height: parent.height
                Item {
                    width: root.columnWidths[0]
                    height: parent.height
                    Image {
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        sourceSize: Qt.size(32, 32)
                        fillMode: Image.PreserveAspectFit
                        source: root.iconFor(row.type)
                    }
                }
                Repeater {
                    model: [row.inText, row.outText, row.type, row.count]
                    Text {
                        required property int index
                        required property string modelData
                        objectName: index === 2 ? "eventTypeText" : ""
                        width: root.columnWidths[index + 1]
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData
                        color: "white"
                        font: theme.default_font
                        elide: Text.ElideRight
                    }
                }
            }
            function edit() {
                if (row.type === "OSC" && !root.enableOsc) {
                    unavailableTip.open()
                    return
                }
                root.editSelectedItem()
            }
            QarnToolTip {
                id: unavailableTip
                objectName: "unavailableTip"
                delay: 0
                timeout: 3000
                text: "Unavailable in Vel|ora"
            }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    list.currentIndex = row.index
                    list.forceActiveFocus(Qt.MouseFocusReason)
                }
                onDoubleClicked: row.edit()
            }
        }
    }

    FocusRing {
        objectName: "listFocusRing"
        anchors.fill: list
        radius: 0
        visible: list.activeFocus
    }
}
