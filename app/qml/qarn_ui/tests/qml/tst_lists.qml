import QtQuick
import QtQuick.Controls
import QtTest
import com.qarnstudio.qarn_ui
import "helpers.js" as Helpers

TestCase {
    id: testCase
    name: "TwoColumnList"
    width: 400
    height: 400
    visible: true
    when: windowShown

    ListModel {
        id: three
        ListElement { first: "Lighting desk"; second: "10.0.0.2:53000" }
        ListElement { first: "Sound desk"; second: "10.0.0.3:53000" }
        ListElement { first: "A destination with a name far too long for its column"; second: "short" }
    }
    ListModel { id: empty }

    Component { id: listComponent; CustomTwoColumnListView { width: 300; height: 200 } }
    Component { id: other; Rectangle { x: 320; width: 40; height: 40; activeFocusOnTab: true } }

    function rowTexts(list, row) {
        const item = list.itemAtIndex(row)
        return [findChild(item, "firstText"), findChild(item, "secondText")]
    }

    function test_keys_move_one_row_and_never_wrap() {
        const list = createTemporaryObject(listComponent, testCase, { model: three })
        list.currentIndex = 0
        list.forceActiveFocus()
        keyClick(Qt.Key_Up)
        compare(list.currentIndex, 0)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        compare(list.currentIndex, 2)
        keyClick(Qt.Key_Down)
        compare(list.currentIndex, 2)
    }

    function test_empty_list_ignores_keys() {
        const list = createTemporaryObject(listComponent, testCase, { model: empty })
        list.forceActiveFocus()
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Up)
        compare(list.currentIndex, -1)
        compare(list.count, 0)
        verify(findChild(list, "scrollBar").visible)
    }

    function test_click_selects_and_focus_shows_in_frame_and_row() {
        const list = createTemporaryObject(listComponent, testCase, { model: three })
        const frame = findChild(list, "focusFrame")
        verify(!frame.visible)
        mouseClick(list, 50, list.rowHeight * 1.5)
        compare(list.currentIndex, 1)
        verify(list.activeFocus)
        verify(frame.visible)
        compare(Helpers.rgb(rowTexts(list, 1)[0].color), [255, 255, 255])
        compare(Helpers.rgb(rowTexts(list, 0)[0].color), [164, 164, 164])

        const elsewhere = createTemporaryObject(other, testCase)
        elsewhere.forceActiveFocus()
        verify(!frame.visible)
        compare(list.currentIndex, 1)  // the bar stays, white text too
        compare(Helpers.rgb(rowTexts(list, 1)[0].color), [255, 255, 255])
    }

    function test_long_text_elides_in_its_column_only() {
        const list = createTemporaryObject(listComponent, testCase, { model: three })
        const texts = rowTexts(list, 2)
        compare(texts[0].width, 150)
        verify(texts[0].truncated)
        verify(!texts[1].truncated)
        compare(list.itemAtIndex(0).width, list.contentItem.width)
    }

    Component {
        id: header
        Item {
            width: 600; height: 30
            property alias handle: handle
            Rectangle { id: farLeft; x: 0; width: 50; height: 30 }
            Rectangle { id: left; x: 53; width: 100; height: 30 }
            HeaderLabelDrag { id: handle; controlToLeft: left; controlToFarLeft: farLeft }
        }
    }

    function test_header_handle_limits() {
        const h = createTemporaryObject(header, testCase).handle
        compare(h.x, 156)
        // Far left: held at the minimum.
        mousePress(h, 4, 10)
        for (let x = 0; x > -200; x -= 20)
            mouseMove(h, x, 10)
        mouseRelease(h, -200, 10)
        compare(h.desiredWidth, 40)

        // Far right: at most 1024 while dragging, the whole distance on release.
        const far = createTemporaryObject(header, testCase).handle
        far.parent.width = 3000
        mousePress(far, 4, 10)
        for (let x = 0; x < 1400; x += 100)
            mouseMove(far, x, 10)
        compare(far.desiredWidth, 1024)
        mouseRelease(far, 1400, 10)
        verify(far.desiredWidth > 1024, far.desiredWidth)
        far.parent.children[1].width = 10  // dropped: no longer follows its left neighbour
        verify(far.x > 1000)
    }

    // --- CustomScrollBar: the pane it scrolls keeps the focused control in sight

    Component {
        id: scrolledPane
        Flickable {
            width: 200
            height: 100
            clip: true
            contentHeight: column.height
            ScrollBar.vertical: CustomScrollBar {}
            property alias column: column
            Column {
                id: column
                width: 180
                Repeater {
                    model: 10
                    Rectangle { width: 180; height: 40; activeFocusOnTab: true; objectName: "stop" + index }
                }
            }
        }
    }
    Component {
        id: scrolledView
        ScrollView {
            id: view
            width: 200
            height: 100
            ScrollBar.vertical: CustomScrollBar { parent: view; x: view.width - width; height: view.availableHeight }
            Column {
                width: 180
                Repeater {
                    model: 10
                    Rectangle { width: 180; height: 40; activeFocusOnTab: true; objectName: "stop" + index }
                }
            }
        }
    }

    function test_a_focused_control_scrolls_into_view_data() {
        return [{ tag: "a flickable", component: scrolledPane }, { tag: "a scroll view", component: scrolledView }]
    }
    function test_a_focused_control_scrolls_into_view(data) {
        const pane = createTemporaryObject(data.component, testCase)
        const flick = pane instanceof Flickable ? pane : pane.contentItem
        const shows = (item) => {
            const at = item.mapToItem(flick, 0, 0)
            return at.y >= 0 && at.y + item.height <= flick.height
        }
        findChild(pane, "stop0").forceActiveFocus()
        // Tab on past the visible part, then back up with Shift+Tab: each stop shows whole.
        for (let i = 1; i < 10; ++i) {
            keyClick(Qt.Key_Tab)
            const stop = findChild(pane, "stop" + i)
            verify(stop.activeFocus, "stop " + i + " has not the focus")
            verify(shows(stop), "stop " + i + " lies outside the visible part at " + flick.contentY)
        }
        compare(flick.contentY, flick.contentHeight - flick.height)
        for (let i = 8; i >= 0; --i) {
            keyClick(Qt.Key_Backtab)
            verify(shows(findChild(pane, "stop" + i)), "stop " + i + " lies outside the visible part")
        }
        compare(flick.contentY, 0)
    }
}
