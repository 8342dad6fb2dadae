import QtQuick
import QtQuick.Layouts
import com.qarnstudio.qarn_ui
import Qt5Compat.GraphicalEffects

// One playing track of the active-audio list: a pin, the name over the elapsed and
// whole time with a progress band (a click seeks), and a play/stop button. Reads the
// row's id, name, duration (seconds), progress (0 to 1), isPlaying and isPinned.
Item {
    id: root

    property Item background: Rectangle { color: root.theme.default_bg_color }
    property QarnTheme theme: QarnTheme {}

    signal playTrack(int playerId)
    signal stopTrack(int playerId, bool isUrgent)
    signal setPosition(int playerId, real position)

    implicitHeight: 40
    // The background item, whichever is given, fills a slot under the content.
    function placeBackground() {
        if (root.background) {
            root.background.parent = backgroundSlot
            root.background.anchors.fill = backgroundSlot
        }
    }
    onBackgroundChanged: placeBackground()
    Component.onCompleted: placeBackground()
    Item { id: backgroundSlot; anchors.fill: parent; z: -1 }

    function timeText(seconds) {
        const whole = Math.floor(seconds)
        const s = whole % 60
        return Math.floor(whole / 60) + ":" + (s < 10 ? "0" + s : s)
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            id: pin
            objectName: "pin"
            Layout.preferredWidth: 48
            // 48 square, but never taller than the row: a taller pin would push the
            // body over the next row.
            Layout.preferredHeight: Math.min(48, root.height)
            Layout.alignment: Qt.AlignVCenter
            Image {
                id: pinIcon
                anchors.centerIn: parent
                width: 20
                height: 20
                source: "qrc:/images/keep.svg"
                sourceSize: Qt.size(20, 20)
            }
            ColorOverlay {
                id: pinOverlay
                anchors.fill: pinIcon
                source: pinIcon
                color: "#5a5a5a"
                visible: true
            }
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                onClicked: {
                    model.isPinned = !model.isPinned
                    if (pinIcon.source.toString() === "qrc:/images/keep_off.svg")
                        pinIcon.source = "qrc:/images/keep.svg"
                    pinOverlay.visible = !pinOverlay.visible
                }
                onEntered: if (model.isPinned) pinIcon.source = "qrc:/images/keep_off.svg"
                onExited: pinIcon.source = "qrc:/images/keep.svg"
            }
        }

        Item {
            id: body
            objectName: "body"
            Layout.fillWidth: true
            Layout.preferredHeight: root.height
            clip: true
            Rectangle {
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: Math.max(0, Math.min(1, model.progress)) * body.width
                color: "#10FFFFFF"
            }
            Text {
                id: nameText
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: body.height * 4 / 5
                text: model.name ? model.name : "Name not set"
                color: root.theme.light_text_color
                font: root.theme.default_font
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            Text {
                objectName: "timeText"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: body.height / 5
                text: model.duration > 0
                      ? root.timeText(model.progress * model.duration) + " / " + root.timeText(model.duration)
                      : "0:00 / 0:00"
                color: root.theme.default_text_color
                font: root.theme.small_font
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            MouseArea {
                anchors.fill: parent
                onClicked: (mouse) => {
                    if (!(model.duration > 0))
                        return
                    let progress = mouse.x / width
                    const at = progress * model.duration
                    if (at < 1)
                        progress = 0
                    else if (model.duration - at < 1)
                        progress = 1
                    model.progress = progress
                    root.setPosition(model.id, progress)
                }
            }
        }

        Item {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Layout.alignment: Qt.AlignVCenter
            SfxPlayButton {
                anchors.centerIn: parent
                width: 28
                height: 28
                playing: model.isPlaying === true
                buttonManagesState: false
                onClicked: {
                    if (playing)
                        root.stopTrack(model.id, false)
                    else
                        root.playTrack(model.id)
                }
            }
        }
    }
}
