import QtQuick
import com.qarnstudio.qarn_ui

// A titled box of the mixer. The title bar shows only with a title; the items given
// as preTitleContent and mainContent are moved into the title bar and the content area.
Rectangle {
    id: root

    QarnTheme { id: theme }

    property string toolTipText: ""
    property string title: "Instrumentals"
    property Item mainContent: null
    property Item preTitleContent: null

    radius: 3
    clip: true
    color: theme.default_bg_color_popup
    implicitHeight: (titleBar.visible ? titleBar.height : 0) + content.height + 2 * content.anchors.margins

    Component.onCompleted: {
        if (preTitleContent) {
            preTitleContent.parent = preTitle
        }
        if (mainContent) {
            mainContent.parent = contentItem
            mainContent.width = Qt.binding(function() { return contentItem.width })
        }
    }

    Rectangle {
        id: titleBar
        visible: root.title !== ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: visible ? titleText.implicitHeight * 1.75 : 0
        color: Qt.lighter(root.color, 1.15)
        radius: root.radius
        // Only the top corners are rounded.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }

        Item {
            id: preTitle
            anchors.left: parent.left
            anchors.leftMargin: 5
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }

        Text {
            id: titleText
            anchors.left: preTitle.right
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            color: "white"
            font: theme.default_font

            MouseArea {
                id: titleMouse
                anchors.fill: parent
                hoverEnabled: true
                onContainsMouseChanged: if (containsMouse) titleTipLoader.active = true
            }
            // Made at the first hover.
            Loader {
                id: titleTipLoader
                active: false
                sourceComponent: Item {
                    QarnToolTip {
                        parent: titleText
                        visible: titleMouse.containsMouse && root.toolTipText !== ""
                        text: root.toolTipText
                    }
                }
            }
        }
    }

    Item {
        id: content
        anchors.top: titleBar.visible ? titleBar.bottom : parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 15
        height: contentItem.childrenRect.y + contentItem.childrenRect.height

        Item {
            id: contentItem
            anchors.fill: parent
        }
    }
}
