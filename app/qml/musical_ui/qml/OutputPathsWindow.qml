import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// The show's output paths and the device each plays on at this machine.
Window {
    id: pathsWindow

    QarnTheme { id: theme }

    property alias model: list.model
    property alias currentIndex: list.currentIndex
    property alias showOutputPathTool: pathTool.visible
    property alias deviceList: pathTool.deviceList
    property alias pathTool: pathTool
    property var titles: ["Name", "Output Device"]
    property int rowHeight: 30
    // From the fixed window width: from the list's own width the header row would feed
    // the layout that sizes the list.
    property var colWidths: [(width - 30) / 2, (width - 30) / 2]
    property real leftSpacerWidth: 10

    signal deleteOutputPath()
    signal closeWindow()
    signal createPathRequest(string pathName, string pathDevice)
    signal changePathRequest(string pathName, string pathDevice)

    function openCreate() {
        pathTool.pathName = ""
        pathTool.pathDeviceIndex = 0
        pathTool.isEdit = false
        pathTool.open()
    }

    function openEdit() {
        if (!model || list.currentIndex < 0)
            return
        pathTool.pathName = model.PathName(list.currentIndex)
        pathTool.selectDevice(model.PathDeviceName(list.currentIndex))
        pathTool.isEdit = true
        pathTool.open()
    }

    title: "Output Paths"
    visible: false
    modality: Qt.ApplicationModal
    width: 600
    height: width / 1.618
    color: theme.default_bg_color
    flags: Qt.WindowCloseButtonHint | Qt.CustomizeWindowHint | Qt.Dialog | Qt.WindowTitleHint

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 15
        spacing: 8

        Row {
            Item { width: pathsWindow.leftSpacerWidth; height: 20 }
            Repeater {
                model: pathsWindow.titles
                Text {
                    required property string modelData
                    required property int index
                    width: pathsWindow.colWidths[index]
                    text: modelData
                    font.pixelSize: 14
                    color: theme.default_text_header_color
                }
            }
        }

        ListView {
            id: list
            objectName: "pathList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            currentIndex: -1
            highlightMoveDuration: 250
            highlightMoveVelocity: -1
            boundsBehavior: Flickable.StopAtBounds
            // In the Tab order; Up and Down choose the path above or below.
            activeFocusOnTab: true
            keyNavigationEnabled: true

            FocusRing {
                parent: list
                anchors.fill: parent
                radius: 0
                z: 100
                visible: list.activeFocus
            }

            Rectangle {
                parent: list
                anchors.fill: parent
                z: -100
                color: Qt.lighter(theme.default_bg_color, 1.25)
            }
            highlight: Rectangle { color: theme.default_selected_color }
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AlwaysOn
                width: 20
                contentItem: Rectangle { implicitWidth: 6; radius: 3; color: theme.default_text_header_color }
            }

            delegate: Item {
                id: row
                required property int index
                required property string path_name
                required property string path_device_name
                readonly property bool isCurrent: ListView.isCurrentItem
                width: list.width
                height: pathsWindow.rowHeight

                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: {
                        list.currentIndex = row.index
                        list.forceActiveFocus(Qt.MouseFocusReason)
                    }
                }
                Row {
                    Item { width: pathsWindow.leftSpacerWidth; height: 20 }
                    Text {
                        width: pathsWindow.colWidths[0]
                        height: pathsWindow.rowHeight
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        font: theme.default_font
                        text: row.path_name
                        color: row.isCurrent ? "white" : theme.default_text_color
                    }
                    Text {
                        width: pathsWindow.colWidths[1] - pathsWindow.leftSpacerWidth - 20
                        height: pathsWindow.rowHeight
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        font: theme.default_font
                        text: row.path_device_name
                        color: row.isCurrent ? "white" : theme.default_text_color
                    }
                }
            }
        }

        // Five fixed lines; a wrapping text would make the layout measure it again
        // at every pass.
        Text {
            Layout.preferredWidth: pathsWindow.width - 30
            font: theme.small_font
            color: theme.default_text_color
            elide: Text.ElideRight
            text: "Output paths are used to name a location on the stage where a sound should be played.\n" +
                  "You can then map that location to a physical speaker specific to the machine you run it on.\n" +
                  "The named location will be available everywhere, but the output device must be selected on\n" +
                  "each machine you run.\n" +
                  "That way, you can practice at different locations and still hear your music and sound effects."
        }

        RowLayout {
            spacing: 10
            FlatButton {
                objectName: "newButton"
                text: "New Path"
                onClicked: pathsWindow.openCreate()
            }
            FlatButton {
                objectName: "editButton"
                text: "Edit"
                Layout.preferredWidth: 80
                enabled: list.currentIndex >= 0
                onClicked: pathsWindow.openEdit()
            }
            FlatButton {
                objectName: "deleteButton"
                text: "Delete"
                Layout.preferredWidth: 80
                enabled: list.currentIndex >= 0
                onClicked: pathsWindow.deleteOutputPath()
            }
            Item { Layout.fillWidth: true }
            FlatButton {
                objectName: "closeButton"
                text: "Close"
                Layout.preferredWidth: 80
                onClicked: pathsWindow.closeWindow()
            }
        }
    }

    OutputPathTool {
        id: pathTool
        transientParent: pathsWindow
        visible: false
        onCreatePathRequest: (pathName, pathDevice) => pathsWindow.createPathRequest(pathName, pathDevice)
        onChangePathRequest: (pathName, pathDevice) => pathsWindow.changePathRequest(pathName, pathDevice)
    }
}
