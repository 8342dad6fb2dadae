import QtQuick
import QtQuick.Controls
import QtQuick.Window

// The always-visible scroll bar of the lists and scrolled panes. The pane it scrolls
// keeps the control with the keyboard in sight: a Tab to a control outside the visible
// part scrolls the pane until the control shows whole.
ScrollBar {
    id: control

    QarnTheme { id: theme }

    policy: ScrollBar.AlwaysOn

    // The flickable it scrolls: the one it is attached to, or a scroll view's.
    readonly property Item pane: parent instanceof Flickable ? parent
                                 : (parent && parent.contentItem instanceof Flickable ? parent.contentItem : null)
    readonly property Item focusedItem: Window.activeFocusItem
    onFocusedItemChanged: revealFocusedItem()

    // Room left between a revealed control and the pane's edge, for its focus ring.
    readonly property real revealMargin: 6

    // The new start of the visible part (along this bar) that shows [start, start + size)
    // whole, from `at` within the limits; an item larger than the view moves only when
    // none of it shows.
    function revealedStart(at, view, start, size, low, high) {
        let next = at
        if (size + 2 * revealMargin > view) {
            if (start + size > at && start < at + view)
                return at
            next = start - revealMargin
        } else if (start - revealMargin < at) {
            next = start - revealMargin
        } else if (start + size + revealMargin > at + view) {
            next = start + size + revealMargin - view
        }
        return Math.max(low, Math.min(high, next))
    }
    function revealFocusedItem() {
        const view = pane
        const item = focusedItem
        if (!view || !item || item === view || !item.visible)
            return
        let inside = false
        for (let up = item.parent; up && !inside; up = up.parent)
            inside = up === view.contentItem
        if (!inside)
            return
        const area = item.mapToItem(view.contentItem, 0, 0, item.width, item.height)
        if (control.orientation === Qt.Vertical) {
            view.contentY = revealedStart(view.contentY, view.height, area.y, area.height, view.originY,
                                          view.originY + Math.max(0, view.contentHeight - view.height))
        } else {
            view.contentX = revealedStart(view.contentX, view.width, area.x, area.width, view.originX,
                                          view.originX + Math.max(0, view.contentWidth - view.width))
        }
    }

    background: Rectangle {
        implicitWidth: 20
        implicitHeight: control.parent ? control.parent.height : 0
        color: Qt.lighter(theme.default_bg_color, 0.7)
    }
    contentItem: Rectangle {
        implicitWidth: 20
        color: control.hovered ? theme.default_selected_color : theme.lighter_bg_color_popup
        BasicBevel {}
    }
}
