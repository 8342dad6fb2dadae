import QtQuick
import QtQuick.Controls
import QtTest
import com.qarnstudio.qarn_ui
import "helpers.js" as Helpers

TestCase {
    id: testCase
    name: "RecessedInputs"
    width: 400
    height: 300
    visible: true
    when: windowShown

    Component { id: field; RecessedTextInput { x: 10; y: 10; width: 150; text: "Marker A" } }
    Component { id: spin; RecessedSpinBox { x: 10; y: 60; width: 125 } }
    Component { id: labelled; TextInputControl { x: 10; y: 120; width: 200; text: "Show name" } }
    Component { id: area; RecessedTextArea { x: 220; y: 10; width: 150; height: 80; text: "Notes" } }

    function test_spin_box_start_data() {
        return [
            { tag: "infinite default", from: 0, to: 500, def: "∞", intValue: 0, shown: "∞", minus: false, plus: true },
            { tag: "tempo default", from: 50, to: 200, def: 100, intValue: 100, shown: "100", minus: true, plus: true },
            { tag: "default as text", from: 1, to: 500, def: "2", intValue: 2, shown: "2", minus: true, plus: true },
            // intValue stays 1: no change, so the buttons keep their state
            { tag: "default equal to the start", from: 1, to: 500, def: 1, intValue: 1, shown: "1", minus: true, plus: true },
        ]
    }

    function test_spin_box_start(data) {
        const s = createTemporaryObject(spin, testCase, { from: data.from, to: data.to, defaultValue: data.def })
        compare(s.intValue, data.intValue)
        compare(s.value, data.shown)
        compare(s.decrementButton.enabled, data.minus)
        compare(s.incrementButton.enabled, data.plus)
    }

    function test_spin_box_buttons_follow_int_value_only() {
        const s = createTemporaryObject(spin, testCase, { from: -6, to: 6, defaultValue: 0 })
        let steps = []
        s.incrementValue.connect(() => steps.push("+"))
        s.decrementValue.connect(() => steps.push("-"))
        mouseClick(s.incrementButton)
        mouseClick(s.decrementButton)
        compare(steps, ["+", "-"])
        compare(s.intValue, 0)  // the owner steps it
        s.intValue = 6
        verify(!s.incrementButton.enabled)
        s.intValue = 5
        verify(s.incrementButton.enabled)
        s.to = 5  // limits alone change no button
        verify(s.incrementButton.enabled)
    }

    // Up and Down in the field ask the owner to step, as "+" and "-" do, and only while
    // that button is on; a blank typed into the field is not taken, so "1 3" reads 13.
    function test_spin_box_keys_step_and_refuse_blanks() {
        const s = createTemporaryObject(spin, testCase, { from: 1, to: 3, defaultValue: 2 })
        let steps = []
        s.incrementValue.connect(() => { steps.push("+"); s.intValue += 1 })
        s.decrementValue.connect(() => { steps.push("-"); s.intValue -= 1 })
        s.field.forceActiveFocus()
        verify(s.field.field.activeFocus)
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Up)  // at `to`: "+" is off
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)  // at `from`: "-" is off
        compare(steps, ["+", "-", "-"])
        verify(s.field.field.activeFocus)

        keyClick(Qt.Key_A, Qt.ControlModifier)
        for (const key of [Qt.Key_Space, Qt.Key_1, Qt.Key_Space, Qt.Key_3, Qt.Key_Space])
            keyClick(key)
        compare(s.value, "13")
    }

    function test_field_colours_follow_editable() {
        const f = createTemporaryObject(field, testCase)
        compare(Helpers.rgb(findChild(f, "background").color), [40, 40, 40])
        f.editable = false
        compare(Helpers.rgb(findChild(f, "background").color), [32, 32, 32])
        compare(Helpers.rgb(f.field.color), [131, 131, 131])
        f.backgroundColor = "#404040"
        f.editable = true
        compare(Helpers.rgb(findChild(f, "background").color), [64, 64, 64])
    }

    function test_focus_selects_all_and_shows_the_frame() {
        const f = createTemporaryObject(field, testCase)
        const frame = findChild(f, "focusFrame")
        verify(!frame.visible)
        f.forceActiveFocus()
        verify(f.field.activeFocus)
        compare(f.field.selectedText, "Marker A")
        verify(frame.visible)
        const other = createTemporaryObject(field, testCase, { y: 60, text: "Marker B" })
        keyClick(Qt.Key_Tab)
        verify(other.field.activeFocus)
        compare(other.field.selectedText, "Marker B")
        verify(!frame.visible)
    }

    function test_not_editable_field_takes_no_focus_and_no_menu() {
        const f = createTemporaryObject(field, testCase, { editable: false })
        f.forceActiveFocus()
        verify(!f.field.activeFocus)
        mouseClick(f, 10, 10, Qt.RightButton)
        verify(!f.contextMenu.visible)
    }

    function test_context_menu_actions() {
        const f = createTemporaryObject(field, testCase)
        f.field.deselect()
        mouseClick(f, 10, 10, Qt.RightButton)
        tryCompare(f.contextMenu, "opened", true)
        const menu = f.contextMenu
        compare(menu.itemAt(0).text, "Copy")
        compare(menu.itemAt(1).text, "Cut")
        compare(menu.itemAt(2).text, "Paste")
        verify(!menu.itemAt(0).enabled)
        verify(!menu.itemAt(1).enabled)
        verify(menu.itemAt(2).enabled)
        menu.close()

        f.field.selectAll()
        mouseClick(f, 10, 10, Qt.RightButton)
        tryCompare(f.contextMenu, "opened", true)
        verify(menu.itemAt(0).enabled)
        menu.itemAt(1).action.trigger()  // Cut
        compare(f.text, "")
        menu.close()
        mouseClick(f, 10, 10, Qt.RightButton)
        tryCompare(f.contextMenu, "opened", true)
        menu.itemAt(2).action.trigger()  // Paste
        compare(f.text, "Marker A")
        menu.close()
    }

    function test_field_signals_are_passed_on() {
        const f = createTemporaryObject(field, testCase)
        let edits = 0
        let finished = 0
        f.textEdited.connect(() => edits++)
        f.editingFinished.connect(() => finished++)
        f.forceActiveFocus()
        keyClick(Qt.Key_X)
        compare(f.text, "x")
        keyClick(Qt.Key_Return)
        compare(edits, 1)
        compare(finished, 1)
    }

    function test_labelled_field() {
        const c = createTemporaryObject(labelled, testCase)
        let changes = 0
        c.textChanged.connect(() => changes++)
        c.forceActiveFocus()
        verify(c.field.activeFocus)
        keyClick(Qt.Key_A)
        compare(c.value, "a")
        compare(changes, 1)
        compare(c.text, "Show name")
    }

    function test_text_area_selects_all_on_focus() {
        const a = createTemporaryObject(area, testCase)
        createTemporaryObject(field, testCase).forceActiveFocus()
        a.forceActiveFocus()
        verify(a.editor.activeFocus)
        compare(a.editor.selectedText, "Notes")
        a.editable = false
        compare(Helpers.rgb(a.color), [40, 40, 40])
    }
}
