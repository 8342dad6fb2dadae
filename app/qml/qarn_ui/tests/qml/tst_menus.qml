import QtQuick
import QtQuick.Controls
import QtTest
import com.qarnstudio.qarn_ui

TestCase {
    id: testCase
    name: "MenusAndTabs"
    width: 500
    height: 400
    visible: true
    when: windowShown

    QarnCustomMenu {
        id: menu
        Action { text: "Save"; shortcut: "Ctrl+S" }
        Action { text: "Notes" }
        QarnCustomMenuSeparator {}
        QarnCustomMenu { title: "Recent" }
        // A key its window hands the action when no control takes it: shown as its shortcut.
        Action { text: "Play"; property string plainKey: " " }
    }

    CustomContextMenu {
        id: fadeMenu
        Action { text: "1 second" }
        Action { text: "3 seconds" }
        Action { text: "7 seconds" }
    }

    Component {
        id: tabBar
        CustomTabBar {
            width: 400
            currentIndex: 0
            CustomTabButton { text: "Vamp" }
            CustomTabButton { text: "Repeat" }
            CustomTabButton { text: "Cut" }
        }
    }

    function test_shortcut_texts_data() {
        return [
            { tag: "Ctrl+S", shortcut: "Ctrl+S", text: "Ctrl+S" },
            { tag: "Ctrl+Q", shortcut: "Ctrl+Q", text: "Ctrl+Q" },
            { tag: "Ctrl+z", shortcut: "Ctrl+z", text: "Ctrl+Z" },
            { tag: "Ctrl+shift+z", shortcut: "Ctrl+shift+z", text: "Ctrl+Shift+Z" },
            { tag: "Ctrl+a", shortcut: "Ctrl+a", text: "Ctrl+A" },
            { tag: "backspace", shortcut: "backspace", text: "Backspace" },
            { tag: "space", shortcut: " ", text: "Space" },
            { tag: "Shift+space", shortcut: "Shift+ ", text: "Shift+Space" },
            { tag: "Right", shortcut: "Right", text: "Right Arrow" },
            { tag: "q", shortcut: "q", text: "Q" },
            { tag: "w", shortcut: "w", text: "W" },
            { tag: "Ctrl+Alt+x", shortcut: "Ctrl+Alt+x", text: "Ctrl+Alt+X" },
            { tag: "empty", shortcut: "", text: "" },
        ]
    }

    function test_shortcut_texts(data) {
        compare(menu.formatShortCutAsNativeString(data.shortcut), data.text)
    }

    function test_menu_rows() {
        menu.popup(testCase, 0, 0)
        tryCompare(menu, "opened", true)
        const save = menu.itemAt(0)
        const notes = menu.itemAt(1)
        const recent = menu.itemAt(3)
        compare(findChild(save, "shortcutText").text, "Ctrl+S")
        compare(findChild(notes, "shortcutText").text, "")
        verify(!findChild(recent, "shortcutText").visible)
        compare(findChild(menu.itemAt(4), "shortcutText").text, "Space")
        verify(recent.arrow.visible)
        verify(!save.arrow.visible)
        compare(save.height, 40)
        menu.close()
    }

    function test_context_menu_is_as_wide_as_its_widest_item() {
        fadeMenu.popup(testCase, 0, 0)
        tryCompare(fadeMenu, "opened", true)
        let widest = 0
        let padding = 0
        for (let i = 0; i < fadeMenu.count; ++i) {
            widest = Math.max(widest, fadeMenu.itemAt(i).contentItem.implicitWidth)
            padding = Math.max(padding, fadeMenu.itemAt(i).padding)
        }
        verify(widest > 0)
        compare(fadeMenu.width, widest + 2 * padding + 20)
        compare(fadeMenu.itemAt(0).width, fadeMenu.width)
        fadeMenu.close()
    }

    function test_tab_bar_baseline_opens_under_the_current_tab() {
        const bar = createTemporaryObject(tabBar, testCase)
        const left = findChild(bar, "baselineLeft")
        const right = findChild(bar, "baselineRight")
        const first = bar.tabBar.itemAt(0)
        const last = bar.tabBar.itemAt(2)
        compare(left.width, 0)
        compare(right.x, first.x + first.width)
        compare(right.x + right.width, last.x + last.width + 1)
        bar.currentIndex = 1
        const second = bar.tabBar.itemAt(1)
        compare(left.width, second.x)
        compare(right.x, second.x + second.width)
    }

    function test_tab_button_selection_and_stripe() {
        const bar = createTemporaryObject(tabBar, testCase)
        const first = bar.tabBar.itemAt(0)
        const second = bar.tabBar.itemAt(1)
        verify(first.isSelected && !second.isSelected)
        verify(first.font.bold && !second.font.bold)
        first.selectedColor = "orange"
        const stripe = findChild(first.background, "stripe")
        verify(stripe.visible)
        compare(stripe.color, Qt.color("orange"))
        // Without the hover effect a merely hovered tab keeps its background and a clear stripe.
        const before = second.background.color
        mouseMove(second, 5, 5)
        verify(second.hovered)
        compare(second.background.color, before)
        compare(findChild(second.background, "stripe").color, Qt.color("transparent"))
        mouseMove(testCase, 490, 390)
    }
}
