import QtQuick

// Edges that make the parent rectangle look sunken: dark left and top, light right and
// bottom, drawn just outside the left, right and bottom edges.
Item {
    id: bevel
    anchors.fill: parent

    QarnTheme { id: theme }

    readonly property color parentColor: (parent && parent.color !== undefined) ? parent.color : "black"
    property int bevel_width: 1
    property color bevel_dark_color: Qt.lighter(parentColor, 0.9)
    property color bevel_light_color: Qt.lighter(parentColor, 1.3)
    property bool hide_left: false
    property bool hide_top: false
    property bool hide_bottom: false
    property alias bgcolor: background.color
    property alias bgvisible: background.visible

    Rectangle {
        id: background
        anchors.fill: parent
        visible: false
    }
    Rectangle {
        objectName: "leftEdge"
        x: -width
        width: theme.bevel_width
        height: bevel.height
        color: bevel.bevel_dark_color
    }
    Rectangle {
        objectName: "rightEdge"
        x: bevel.width
        width: theme.bevel_width
        height: bevel.height
        color: bevel.bevel_light_color
        visible: !bevel.hide_left
    }
    Rectangle {
        objectName: "bottomEdge"
        y: bevel.height
        width: bevel.width
        height: theme.bevel_width
        color: bevel.bevel_light_color
        visible: !bevel.hide_top
    }
    Rectangle {
        objectName: "topEdge"
        y: 0
        width: bevel.width
        height: bevel.bevel_width
        color: bevel.bevel_dark_color
        visible: !bevel.hide_bottom
    }
}
