import QtQuick
import QtQuick.Controls

// A plain text panel for long notices, shown as the root of a view of its own. The
// text wraps at the panel's width and scrolls when it is longer than the panel: the
// notices are reports of many lines, some longer than the panel is wide.
Item {
    width: 500
    height: 500

    property alias text: label.text

    ScrollView {
        id: scroller
        objectName: "noticeScroller"
        anchors.fill: parent
        anchors.margins: 10
        clip: true
        contentWidth: availableWidth

        Text {
            id: label
            objectName: "noticeText"
            width: scroller.availableWidth
            wrapMode: Text.Wrap
        }
    }
}
