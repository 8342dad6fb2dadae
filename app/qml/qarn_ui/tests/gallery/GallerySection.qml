import QtQuick
import QtQuick.Layouts

// One labelled group of the gallery; its children are laid out in a column.
Column {
    id: section
    property string title
    default property alias content: body.data
    spacing: 6

    Text {
        text: section.title
        color: "#808080"
        font.pixelSize: 12
        font.bold: true
    }
    Column {
        id: body
        spacing: 8
    }
}
