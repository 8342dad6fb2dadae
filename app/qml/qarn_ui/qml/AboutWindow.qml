import QtQuick
import QtQuick.Controls

// The about popup: version texts, the logo, and a way to the acknowledgements. The main
// window's menu holds one and opens it through open().
Item {
    id: root

    QarnTheme { id: theme }

    property var rootWindow: parent
    property string version: "See Installation File for Version Info"
    property string versionIdentifier: ""
    property alias logoSource: logo.source
    property color textColor: "#C3C3C3"
    property color outerBorderColor: Qt.lighter(theme.default_bg_color, 1.5)
    property color innerBorderColor: Qt.lighter(theme.default_bg_color, 1.25)
    property bool showAcknowledgments: true
    readonly property alias popup: popup

    signal acknowledgementsClicked()

    function open() { popup.open() }

    anchors.fill: parent

    Popup {
        id: popup
        objectName: "aboutPopup"

        readonly property real areaWidth: root.rootWindow ? root.rootWindow.width : root.width
        readonly property real areaHeight: root.rootWindow ? root.rootWindow.height : root.height

        modal: true
        focus: true
        width: 525
        height: content.implicitHeight + 60
        padding: 30
        margins: 30
        x: (areaWidth - width) / 2
        y: (areaHeight - height) / 2
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        // Opens on Close, the answer that leaves it, with its focus mark: Space and Return
        // close it, Shift+Tab goes to Acknowledgments.
        onOpened: closeButton.forceActiveFocus(Qt.TabFocusReason)

        Overlay.modal: Rectangle { color: "#88000000" }

        background: Rectangle {
            radius: 25
            color: theme.default_bg_color
            border.width: 1
            border.color: root.outerBorderColor
            Rectangle {
                anchors.fill: parent
                anchors.margins: 1
                radius: 25
                color: "transparent"
                border.width: 1
                border.color: root.innerBorderColor
            }
        }

        contentItem: Item {
            Column {
                id: content
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 15

                Rectangle {
                    width: parent.width
                    height: 125
                    color: "transparent"
                    Image {
                        id: logo
                        objectName: "logo"
                        anchors.fill: parent
                        fillMode: Image.PreserveAspectFit
                        smooth: true
                        mipmap: true
                    }
                }

                Column {
                    width: parent.width
                    spacing: 2
                    Text {
                        objectName: "versionText"
                        width: parent.width
                        text: "Version " + root.version
                        font.pixelSize: 16
                        color: root.textColor
                        horizontalAlignment: Text.AlignLeft
                        verticalAlignment: Text.AlignTop
                    }
                    Text {
                        objectName: "versionIdentifierText"
                        width: parent.width
                        text: root.versionIdentifier
                        font.pixelSize: 16
                        font.italic: true
                        color: root.textColor
                        horizontalAlignment: Text.AlignLeft
                        verticalAlignment: Text.AlignTop
                    }
                }

                Row {
                    id: buttons
                    spacing: 15
                    bottomPadding: implicitHeight / 4
                    FlatButton {
                        objectName: "acknowledgementsButton"
                        text: "Acknowledgments"
                        onClicked: root.acknowledgementsClicked()
                    }
                    FlatButton {
                        id: closeButton
                        objectName: "closeButton"
                        text: "Close"
                        onClicked: popup.close()
                    }
                }
            }
        }
    }
}
