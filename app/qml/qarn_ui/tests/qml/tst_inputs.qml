import QtQuick
import QtQuick.Controls
import QtTest
import com.qarnstudio.qarn_ui
import "helpers.js" as Helpers

TestCase {
    id: testCase
    name: "Inputs"
    width: 500
    height: 400
    visible: true
    when: windowShown

    Component { id: spinBox; CustomSpinBox { width: 120; from: 0; to: 127; intValue: 78 } }
    Component {
        id: comboBox
        CustomComboBox { x: 10; y: 10; width: 150; model: ["Piano", "Strings", "Brass", "Drums"] }
    }
    Component { id: slider; QarnCustomSlider { x: 10; y: 100; width: 200 } }
    Component { id: volumeSlider; QarnCustomVolumeSlider { x: 10; y: 150; width: 200 } }
    Component { id: dial; QarnCustomDial { x: 300; y: 100 } }
    Component { id: checkbox; CustomCheckbox { x: 10; y: 200; checkboxTextStr: "Loop" } }

    function typeInto(spin, text) {
        spin.field.text = text
        spin.validateInput()
    }

    // --- CustomSpinBox

    function test_spin_box_limits() {
        const spin = createTemporaryObject(spinBox, testCase)
        compare(spin.value, "78")
        verify(spin.decrementButton.enabled && spin.incrementButton.enabled)
        spin.intValue = 127
        verify(!spin.incrementButton.enabled)
        spin.intValue = 500  // set by a screen above the limit
        compare(spin.intValue, 127)
        compare(spin.value, "127")
    }

    function test_spin_box_typed_text_data() {
        return [
            { tag: "above the range", typed: "200", intValue: 127, shown: "127" },
            { tag: "letters only", typed: "abc", intValue: 78, shown: "78" },
            { tag: "number then letters", typed: "12abc", intValue: 12, shown: "12" },
            { tag: "below the range", typed: "-4", intValue: 0, shown: "0" },
            { tag: "leading blanks and hex", typed: "  0x10", intValue: 16, shown: "16" },
        ]
    }

    function test_spin_box_typed_text(data) {
        const spin = createTemporaryObject(spinBox, testCase)
        typeInto(spin, data.typed)
        compare(spin.intValue, data.intValue)
        compare(spin.value, data.shown)
    }

    function test_spin_box_buttons_step_by_one() {
        const spin = createTemporaryObject(spinBox, testCase, { intValue: 126 })
        mouseClick(spin.incrementButton)
        compare(spin.intValue, 127)
        verify(!spin.incrementButton.enabled)
        mouseClick(spin.decrementButton)
        compare(spin.intValue, 126)
    }

    function test_spin_box_infinite_underflow() {
        const spin = createTemporaryObject(spinBox, testCase, { from: 1, to: 10, intValue: 1, underflowWithInfinite: true })
        mouseClick(spin.decrementButton)
        compare(spin.intValue, 0)
        compare(spin.value, "Infinite")
        verify(!spin.decrementButton.enabled)
        mouseClick(spin.incrementButton)
        compare(spin.intValue, 1)
        compare(spin.value, "1")
        typeInto(spin, "never")
        compare(spin.intValue, 0)
        compare(spin.value, "Infinite")
    }

    // --- CustomComboBox

    // Rows with named roles and no single value, as the program's item models give them.
    ListModel {
        id: namedRoles
        ListElement { displayname: "Note On"; value: 144 }
        ListElement { displayname: "Control Change"; value: 176 }
    }

    function test_combo_row_text_data() {
        return [
            { tag: "plain strings with a text role", model: ["A", "B"], role: "name", text: "A", label: "" },
            { tag: "objects with a text role", model: [{ name: "Left" }, { name: "Right" }], role: "name", text: "Left" },
            { tag: "plain strings without a role", model: ["A", "B"], role: "", text: "A" },
            { tag: "a model with named roles", model: namedRoles, role: "displayname", text: "Note On" },
            { tag: "numbers without a role", model: [16, 8], role: "", text: "16" },
        ]
    }

    function test_combo_row_text(data) {
        const combo = createTemporaryObject(comboBox, testCase, { textRole: data.role, model: data.model })
        combo.choices.open()
        tryCompare(combo.choices, "opened", true)
        const list = combo.choices.contentItem
        tryVerify(() => list.itemAtIndex(0) !== null)
        compare(list.itemAtIndex(0).contentItem.text, data.text)
        // The box shows the same text for its current row (Qt's own text, which has
        // none for plain strings under a text role).
        combo.currentIndex = 0
        compare(combo.displayText, data.label !== undefined ? data.label : data.text)
        combo.choices.close()
    }

    function test_combo_keys() {
        const combo = createTemporaryObject(comboBox, testCase)
        let activations = []
        let enters = 0
        combo.activated.connect(i => activations.push(i))
        combo.enterPressed.connect(() => enters++)
        combo.comboControl.forceActiveFocus()

        keyClick(Qt.Key_Return)  // closed: left to the screen
        compare(enters, 1)
        compare(activations, [])

        // Closed: Down and Up step to the entry below and above, as a choice from the
        // list does; at the ends they stay.
        keyClick(Qt.Key_Down)
        compare(combo.currentIndex, 1)
        compare(combo.choices.visible, false)
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Up)
        compare(combo.currentIndex, 0)
        compare(activations, [1, 0])
        activations = []

        keyClick(Qt.Key_Space)
        tryCompare(combo.choices, "opened", true)
        keyClick(Qt.Key_Return)  // highlight did not move: still activated
        compare(activations, [0])
        tryCompare(combo.choices, "visible", false)

        keyClick(Qt.Key_Space)
        tryCompare(combo.choices, "opened", true)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        verify(combo.comboControl.arrowSelection)
        keyClick(Qt.Key_Space)  // takes the row, never activates
        compare(combo.currentIndex, 2)
        compare(activations, [0])
        tryCompare(combo.choices, "visible", false)

        keyClick(Qt.Key_Space)
        tryCompare(combo.choices, "opened", true)
        for (let i = 0; i < 6; ++i)
            keyClick(Qt.Key_Down)  // bounded at the last row
        keyClick(Qt.Key_Enter)
        compare(combo.currentIndex, 3)
        compare(activations, [0, 3])
    }

    // A pointer resting where the list opens, over its rows, leaves the choice to the
    // keys: Down and Return take the entry after the box's own, not the row under it. A
    // pointer that moves over a row chooses that row.
    function test_combo_resting_pointer_leaves_the_choice_to_the_keys() {
        const combo = createTemporaryObject(comboBox, testCase, { currentIndex: 1 })
        combo.comboControl.forceActiveFocus()
        // Where the last row will lie once the list opens under the box.
        mouseMove(testCase, combo.x + 40, combo.y + combo.height + 3.5 * 40)
        keyClick(Qt.Key_Space)
        tryCompare(combo.choices, "opened", true)
        const list = combo.choices.contentItem
        tryVerify(() => list.itemAtIndex(3) !== null)
        wait(100)  // frames drawn with the list open under the resting pointer
        keyClick(Qt.Key_Down)
        wait(100)
        compare(list.currentIndex, 2)
        keyClick(Qt.Key_Return)
        tryCompare(combo.choices, "visible", false)
        compare(combo.currentIndex, 2)

        keyClick(Qt.Key_Space)
        tryCompare(combo.choices, "opened", true)
        tryVerify(() => list.itemAtIndex(0) !== null)
        const first = list.itemAtIndex(0)
        mouseMove(first, 20, 10)
        mouseMove(first, 30, 12)
        tryCompare(list, "currentIndex", 0)
        keyClick(Qt.Key_Return)
        tryCompare(combo.choices, "visible", false)
        compare(combo.currentIndex, 0)
        mouseMove(testCase, testCase.width - 5, testCase.height - 5)
    }

    function test_combo_click_on_row_activates() {
        const combo = createTemporaryObject(comboBox, testCase)
        let activations = []
        combo.activated.connect(i => activations.push(i))
        mouseClick(combo)
        tryCompare(combo.choices, "opened", true)
        const list = combo.choices.contentItem
        tryVerify(() => list.itemAtIndex(1) !== null)
        mouseClick(list.itemAtIndex(1))
        compare(combo.currentIndex, 1)
        compare(activations, [1])
        tryCompare(combo.choices, "visible", false)
    }

    function test_combo_near_the_bottom_lifts_its_popup() {
        const combo = createTemporaryObject(comboBox, testCase, { y: testCase.height - 60 })
        combo.choices.open()
        tryCompare(combo.choices, "opened", true)
        const corner = combo.mapToItem(null, 0, 0)
        const overlap = corner.y + combo.choices.height - combo.Window.window.height
        verify(overlap > 0)
        tryCompare(combo.choices, "y", combo.height - 1 - overlap - 35)
        combo.choices.close()

        const high = createTemporaryObject(comboBox, testCase, { y: 0 })
        high.choices.open()
        tryCompare(high.choices, "opened", true)
        compare(high.choices.y, high.height - 1)
        high.choices.close()
    }

    function test_combo_values() {
        const combo = createTemporaryObject(comboBox, testCase,
                                            { textRole: "name", valueRole: "id", model: [{ name: "A", id: 7 }, { name: "B", id: 9 }] })
        compare(combo.valueAt(1), 9)
        compare(combo.indexOfValue(7), 0)
        compare(combo.indexOfValue(5), -1)
        verify(combo.isCompleted)
    }

    // --- QarnCustomSlider and QarnCustomVolumeSlider

    function test_slider_arrow_keys_step_and_emit_moved() {
        const s = createTemporaryObject(slider, testCase, { value: 0.2 })
        let moves = 0
        s.moved.connect(() => moves++)
        s.forceActiveFocus()
        keyClick(Qt.Key_Right)  // the default step of 5 jumps to the end
        compare(s.value, 1)
        keyClick(Qt.Key_Left)
        compare(s.value, 0)
        compare(moves, 2)
    }

    // A slider that stores whole steps (a shift in ticks) moves one of them an arrow
    // press, at both ends of its range; a step of its own still rules.
    function test_slider_arrow_moves_the_step_it_stores_data() {
        return [
            { tag: "up from 0", value: 0, key: Qt.Key_Right, presses: 2, result: 2 },
            { tag: "down from 479", value: 479, key: Qt.Key_Left, presses: 1, result: 478 },
            { tag: "down at 0", value: 0, key: Qt.Key_Left, presses: 1, result: 0 },
            { tag: "a step of its own", value: 0, key: Qt.Key_Right, presses: 1, result: 10, step: 10 },
        ]
    }
    function test_slider_arrow_moves_the_step_it_stores(data) {
        const s = createTemporaryObject(slider, testCase,
                                        { from: 0, to: 479, stepSize: 1, snapMode: Slider.SnapAlways,
                                          showZeroMark: false, value: data.value })
        if (data.step !== undefined)
            s.sliderStep = data.step
        s.forceActiveFocus()
        for (let i = 0; i < data.presses; ++i)
            keyClick(data.key)
        compare(s.value, data.result)
    }

    // The value popup from the keys: the Menu key and Shift+F10 on the focused slider
    // open it as a right click does; Return takes the typed value.
    function test_slider_value_popup_from_the_keys_data() {
        return [
            { tag: "Menu", key: Qt.Key_Menu, modifiers: Qt.NoModifier },
            { tag: "Shift+F10", key: Qt.Key_F10, modifiers: Qt.ShiftModifier },
        ]
    }
    function test_slider_value_popup_from_the_keys(data) {
        const s = createTemporaryObject(slider, testCase, { value: 0.75 })
        let moves = 0
        s.moved.connect(() => moves++)
        s.forceActiveFocus()
        keyClick(data.key, data.modifiers)
        tryCompare(s.valuePopup, "opened", true)
        const field = findChild(s.valuePopup.contentItem, "valueField")
        verify(field.field.activeFocus)
        field.text = "0.25"
        keyClick(Qt.Key_Return)
        compare(s.value, 0.25)
        compare(moves, 1)
        verify(!s.valuePopup.visible)
    }

    // A tool window's slider after its value popup closes (Escape, a value typed and
    // Return, OK clicked): the keyboard is back on the slider, its focus mark shows and
    // the arrows move it, as in the main window.
    Component {
        id: sliderWindow
        Window {
            width: 300; height: 200
            property alias slider: windowSlider
            Button { objectName: "before"; text: "before" }
            QarnCustomSlider { id: windowSlider; x: 20; y: 80; width: 200; value: 0.75; snapTolerance: 0 }
        }
    }
    function test_slider_takes_the_keyboard_back_when_its_popup_closes_data() {
        return [
            { tag: "Escape", how: "escape", value: 0.75 },
            { tag: "typed and Return", how: "return", value: 0.25 },
            { tag: "OK clicked", how: "ok", value: 0.25 },
            { tag: "opened by a right click", how: "click", value: 0.75 },
        ]
    }
    function test_slider_takes_the_keyboard_back_when_its_popup_closes(data) {
        const win = createTemporaryObject(sliderWindow, testCase)
        win.visible = true
        win.requestActivate()
        tryVerify(() => win.active)
        const s = win.slider
        if (data.how === "click") {
            mouseClick(s, 20, s.height / 2, Qt.RightButton)
        } else {
            // Once the window's activation has reached its items.
            tryVerify(() => { s.forceActiveFocus(Qt.TabFocusReason); return s.activeFocus })
            keyClick(Qt.Key_Menu)
        }
        tryCompare(s.valuePopup, "opened", true)
        const field = findChild(s.valuePopup.contentItem, "valueField")
        tryVerify(() => field.field.activeFocus)
        if (data.how === "escape" || data.how === "click") {
            keyClick(Qt.Key_Escape)
        } else {
            field.text = "0.25"
            if (data.how === "return")
                keyClick(Qt.Key_Return)
            else
                mouseClick(findChild(s.valuePopup.contentItem, "valueOk"))
        }
        tryCompare(s.valuePopup, "visible", false)
        tryVerify(() => s.activeFocus, 2000, "the keyboard is on " + win.activeFocusItem)
        verify(findChild(s, "focusMark").active)
        compare(s.value, data.value)
        keyClick(Qt.Key_Left)
        verify(s.value < data.value)
    }

    function test_slider_snaps_to_the_zero_mark() {
        const s = createTemporaryObject(slider, testCase, { value: 0.2, step: 0.28 })
        s.forceActiveFocus()
        keyClick(Qt.Key_Right)  // 0.48 is within 3 % of 0.5
        compare(s.value, 0.5)
        keyClick(Qt.Key_Right)  // 0.78 is not
        fuzzyCompare(s.value, 0.78, 1e-9)
    }

    function test_slider_alt_right_click_resets() {
        const s = createTemporaryObject(slider, testCase, { value: 0.9 })
        let moves = 0
        s.moved.connect(() => moves++)
        mouseClick(s, 20, s.height / 2, Qt.RightButton, Qt.AltModifier)
        compare(s.value, 0.5)
        s.value = 0.9
        s.showZeroMark = false
        mouseClick(s, 20, s.height / 2, Qt.RightButton, Qt.AltModifier)
        compare(s.value, 0)
        compare(moves, 2)
    }

    function test_slider_value_popup_data() {
        return [
            { tag: "a number", typed: "0.25", value: 0.25, moved: 1, open: false, refusal: "" },
            { tag: "the upper limit", typed: "1", value: 1, moved: 1, open: false, refusal: "" },
            { tag: "above the range is refused", typed: "7", value: 0.75, moved: 0, open: true,
              refusal: "The value must be a number from 0 to 1." },
            { tag: "below the range is refused", typed: "-0.5", value: 0.75, moved: 0, open: true,
              refusal: "The value must be a number from 0 to 1." },
            { tag: "not a number is refused", typed: "loud", value: 0.75, moved: 0, open: true,
              refusal: "Enter a number." },
            { tag: "empty is refused", typed: "", value: 0.75, moved: 0, open: true, refusal: "Enter a number." },
        ]
    }

    function test_slider_value_popup(data) {
        const s = createTemporaryObject(slider, testCase, { value: 0.75 })
        let moves = 0
        s.moved.connect(() => moves++)
        // The popup's content waits for the first opening (a screen of sliders pays nothing for it).
        compare(findChild(s.valuePopup.contentItem, "valueField"), null)
        mouseClick(s, 20, s.height / 2, Qt.RightButton)
        tryCompare(s.valuePopup, "opened", true)
        const field = findChild(s.valuePopup.contentItem, "valueField")
        compare(field.text, "0.750")
        verify(field.field.activeFocus)
        field.text = data.typed
        keyClick(Qt.Key_Return)
        compare(s.value, data.value)
        compare(moves, data.moved)
        compare(s.valuePopup.visible, data.open)
        compare(s.valuePopup.refusal, data.refusal)
        if (data.open)
            compare(findChild(s.valuePopup.contentItem, "valueRefusal").text, data.refusal)
        s.valuePopup.close()
    }

    // A typed level outside a volume slider's range (the click's, which stops at -15 dB)
    // is refused with the range in decibels, as the popup shows them; the limits are
    // taken though the stored limit and the typed one differ in their last digits.
    function test_volume_slider_typed_level_out_of_range_data() {
        return [
            { tag: "below the click's range", low: -15, typed: "-79", refusal: "The Volume in dB must be a number from -15 to 0." },
            { tag: "above 0 dB", low: -80, typed: "3", refusal: "The Volume in dB must be a number from -80 to 0." },
            { tag: "the lower limit", low: -80, typed: "-80", refusal: "" },
            { tag: "the click's lower limit", low: -15, typed: "-15", refusal: "" },
        ]
    }
    function test_volume_slider_typed_level_out_of_range(data) {
        const s = createTemporaryObject(volumeSlider, testCase,
                                        { from: data.low === -80 ? 0.04076220398 : Math.exp(data.low / 25), value: 1.0 })
        let moves = 0
        s.moved.connect(() => moves++)
        mouseClick(s, 20, s.height / 2, Qt.RightButton)
        tryCompare(s.valuePopup, "opened", true)
        findChild(s.valuePopup.contentItem, "valueField").text = data.typed
        keyClick(Qt.Key_Return)
        compare(s.valuePopup.refusal, data.refusal)
        compare(s.valuePopup.visible, data.refusal !== "")
        if (data.refusal !== "") {
            compare(s.value, 1.0)
            compare(moves, 0)
            compare(s.toolTip.text, "Value: 0.0 dB")
        } else {
            compare(s.value, s.from)
            compare(moves, 1)
        }
        s.valuePopup.close()
    }

    function test_volume_slider_typed_decibels_and_nan() {
        const s = createTemporaryObject(volumeSlider, testCase, { value: 1.0 })
        mouseClick(s, 20, s.height / 2, Qt.RightButton)
        tryCompare(s.valuePopup, "opened", true)
        const field = findChild(s.valuePopup.contentItem, "valueField")
        compare(field.text, "0.000")
        field.text = "-6"
        mouseClick(findChild(s.valuePopup.contentItem, "valueOk"))
        fuzzyCompare(s.value, Math.exp(-6 / 25), 1e-9)
        mouseClick(s, 20, s.height / 2, Qt.RightButton)
        tryCompare(s.valuePopup, "opened", true)
        field.text = "-6 dB please"  // parses as -6
        keyClick(Qt.Key_Return)
        fuzzyCompare(s.value, Math.exp(-6 / 25), 1e-9)
        mouseClick(s, 20, s.height / 2, Qt.RightButton)
        tryCompare(s.valuePopup, "opened", true)
        field.text = "quiet"
        keyClick(Qt.Key_Return)
        verify(!isNaN(s.value))
        fuzzyCompare(s.value, Math.exp(-6 / 25), 1e-9)
        s.valuePopup.close()
    }

    // The arrow keys move a volume slider off its zero mark, one step each way, though a
    // step is smaller than the mark's catch; a step back towards it is caught.
    function test_volume_slider_arrow_keys_leave_the_zero_mark() {
        const s = createTemporaryObject(volumeSlider, testCase, { value: 0.7866278611 })
        s.forceActiveFocus()
        keyClick(Qt.Key_Left)
        fuzzyCompare(s.value, 0.7766278611, 1e-9)
        keyClick(Qt.Key_Left)
        fuzzyCompare(s.value, 0.7666278611, 1e-9)
        keyClick(Qt.Key_Right)
        compare(s.value, 0.7866278611)
        keyClick(Qt.Key_Right)
        fuzzyCompare(s.value, 0.7966278611, 1e-9)
    }

    function test_volume_slider_tooltip_and_snap() {
        const s = createTemporaryObject(volumeSlider, testCase, { value: 1.0 })
        compare(s.toolTip.text, "Value: 0.0 dB")
        s.value = s.from
        compare(s.toolTip.text, "Value: -80.0 dB")
        s.value = 0.7866278611 + 0.02 * (s.to - s.from)
        s.moved()
        compare(s.value, 0.7866278611)
    }

    // --- QarnCustomDial

    function test_dial_snaps_near_the_centre_data() {
        return [{ tag: "0.08 snaps", at: 0.08, expected: 0 }, { tag: "0.12 stays", at: 0.12, expected: 0.12 },
                { tag: "-0.09 snaps", at: -0.09, expected: 0 }]
    }

    function test_dial_snaps_near_the_centre(data) {
        const d = createTemporaryObject(dial, testCase)
        d.value = data.at
        d.moved()
        fuzzyCompare(d.value, data.expected, 1e-9)
    }

    // --- CustomCheckbox

    function test_checkbox_text_and_colours() {
        const box = createTemporaryObject(checkbox, testCase)
        compare(box.text, "<font color=\"#a4a4a4\">Loop</font>")
        compare(Helpers.rgb(box.indicator.color), [255, 255, 255])
        mouseClick(box)
        verify(box.checked)
        compare(box.indicator.color, Qt.color("steelblue"))
        box.forceActiveFocus()
        compare(box.indicator.border.color, Qt.color("steelblue"))
    }
}
