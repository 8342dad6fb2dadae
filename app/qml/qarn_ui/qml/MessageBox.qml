import QtQuick
import QtQuick.Layouts

// A plain text panel for long notices, shown as the root of a view of its own.
Item {
    width: 500
    height: 500

    property alias text: label.text

    ColumnLayout {
        anchors.fill: parent
        Text {
            id: label
            Layout.alignment: Qt.AlignTop
        }
    }
}
