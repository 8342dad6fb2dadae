import QtQuick
import QtQuick.Controls
import com.qarnstudio.qarn_ui

// A label over a bordered list of file names that only scrolls.
Item {
    id: root

    property string text: qsTr("")
    property alias model: list.model
    property alias value: list.model
    property QarnTheme theme: QarnTheme {}
    property int spacing: 5
    property int fontSize: 16
    readonly property alias list: list

    implicitHeight: label.implicitHeight + list.implicitHeight
    implicitWidth: label.implicitWidth + list.implicitWidth

    Text {
        id: label
        width: parent.width
        text: root.text
        font.pixelSize: root.fontSize
        color: root.theme.default_text_color
    }
    Rectangle {
        objectName: "box"
        anchors.top: label.bottom
        anchors.topMargin: root.spacing
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: root.theme.light_background_color
        border.width: 2
        border.color: root.theme.light_border_color
        radius: 2

        ListView {
            id: list
            objectName: "fileList"
            anchors.fill: parent
            anchors.margins: 2
            clip: true
            interactive: true
            boundsBehavior: Flickable.StopAtBounds
            currentIndex: -1
            ScrollBar.vertical: CustomScrollBar {
                objectName: "scrollBar"
                policy: ScrollBar.AsNeeded
                visible: list.contentHeight > list.height
            }
            delegate: Text {
                required property var modelData
                width: ListView.view ? ListView.view.width : 0
                padding: 5
                text: modelData
                font.pixelSize: 14
                color: root.theme.default_text_color
                elide: Text.ElideRight
            }
        }
    }
}
