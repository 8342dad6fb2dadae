import QtQuick
import QtTest
import com.qarnstudio.qarn_ui

TestCase {
    id: testCase
    name: "EditToolFrame"
    width: 500
    height: 400
    visible: true
    when: windowShown

    Component { id: panelComponent; BarAndBeatPanel { width: 400 } }
    Component { id: buttonsComponent; StandardEditButtons { y: 300 } }
    Component { id: labelComponent; EventIdLabel { width: 300 } }
    Component { id: pasteTarget; TextInput { y: 350; width: 100; height: 20 } }
    Component { id: toolComponent; EditTool { width: 250; height: 200 } }

    function bars(n) {
        let list = []
        for (let i = 1; i <= n; ++i)
            list.push({ bar: String(i) })
        return list
    }
    function box(panel, name) { return findChild(panel, name) }
    function counter(signal) {
        const c = { n: 0, args: [] }
        signal.connect(function (a) { c.n += 1; c.args.push(a) })
        return c
    }

    function test_captions_follow_duration_and_shift_data() {
        return [
            { tag: "duration, no shift", duration: true, shift: false,
              captions: { inBarCaption: "In Bar", inBeatCaption: "In Beat", outBarCaption: "Out Bar" }, out: true },
            { tag: "no duration, shift", duration: false, shift: true,
              captions: { inBarCaption: "Bar", inBeatCaption: "Beat", inShiftCaption: "Microshift" }, out: false },
            { tag: "duration and shift", duration: true, shift: true,
              captions: { inShiftCaption: "In Shift", outShiftCaption: "Out Microshift" }, out: true },
        ]
    }

    function test_captions_follow_duration_and_shift(data) {
        const p = createTemporaryObject(panelComponent, testCase, { hasDuration: data.duration, hasMicroshift: data.shift })
        for (const name in data.captions) {
            const caption = findChild(p, name)
            compare(caption.text, data.captions[name], name)
            verify(caption.visible, name)
        }
        compare(box(p, "outBarInput").visible, data.out)
        compare(box(p, "outBeatInput").visible, data.out)
        compare(findChild(p, "inShiftSlider").visible, data.shift)
        compare(p.comboBoxWidth, 100)
    }

    function test_hidden_inputs_still_read() {
        const p = createTemporaryObject(panelComponent, testCase, { hasDuration: false })
        box(p, "outBarInput").model = bars(3)
        box(p, "outBarInput").currentIndex = 2
        compare(p.outBar, "3")
        compare(p.inShift, 0)
    }

    function test_program_changes_signal_change_but_no_request() {
        const p = createTemporaryObject(panelComponent, testCase)
        const changed = counter(p.inBarInputChanged)
        const outChanged = counter(p.outBarInputChanged)
        const requests = counter(p.inBeatInputUpdateRequest)
        const outRequests = counter(p.outBeatInputUpdateRequest)
        box(p, "inBarInput").model = bars(4)
        box(p, "outBarInput").model = bars(4)
        box(p, "inBarInput").currentIndex = 2
        box(p, "outBarInput").currentIndex = 3
        verify(changed.n >= 1)
        verify(outChanged.n >= 1)
        compare(requests.n, 0)
        compare(outRequests.n, 0)

        // The user picks the bar that is already current: a request, no change.
        const before = changed.n
        box(p, "inBarInput").comboControl.activated(2)
        compare(requests.args, [2])
        compare(changed.n, before)
        box(p, "outBarInput").comboControl.activated(1)
        compare(outRequests.args, [1])
    }

    function test_select_all_takes_the_lists_ends() {
        const p = createTemporaryObject(panelComponent, testCase, { showSelectAll: true })
        box(p, "inBarInput").model = bars(12)
        box(p, "outBarInput").model = bars(12)
        box(p, "inBeatInput").model = ["1", "2", "3", "4"]
        box(p, "outBeatInput").model = ["1", "2", "3", "4"]
        box(p, "inBarInput").currentIndex = 5
        mouseClick(findChild(p, "selectAllButton"))
        compare([box(p, "inBarInput").currentIndex, box(p, "outBarInput").currentIndex,
                 box(p, "inBeatInput").currentIndex, box(p, "outBeatInput").currentIndex], [0, 11, 0, 3])
        compare(p.outBeat, "4")
        // Return on the focused button presses it, not the tool's OK.
        const enters = counter(p.pressEnter)
        box(p, "inBarInput").currentIndex = 5
        findChild(p, "selectAllButton").forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(box(p, "inBarInput").currentIndex, 0)
        compare(enters.n, 0)
    }

    function test_shift_tooltip_rounds_halves_away_from_zero() {
        const p = createTemporaryObject(panelComponent, testCase, { hasMicroshift: true })
        compare(p.shiftText(12.5), "Value: 13")
        compare(p.shiftText(-12.5), "Value: -13")
        compare(p.shiftText(12.4), "Value: 12")
        p.inMaxMicroshift = 40
        p.inShift = 12.5
        compare(findChild(p, "inShiftToolTip").text, "Value: 13")
    }

    function test_enter_in_a_closed_box_presses_enter() {
        const p = createTemporaryObject(panelComponent, testCase)
        const enters = counter(p.pressEnter)
        box(p, "inBeatInput").model = ["1", "2"]
        box(p, "inBeatInput").comboControl.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(enters.n, 1)
    }

    function test_buttons_keys() {
        const b = createTemporaryObject(buttonsComponent, testCase)
        compare(b.implicitWidth, 200)
        compare(b.implicitHeight, 25)
        const ok = counter(b.okayClicked)
        const cancel = counter(b.cancelClicked)
        // Return and the keypad's Enter press the focused button, not the default one.
        b.cancelButton.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare([ok.n, cancel.n], [0, 1])
        keyClick(Qt.Key_Enter)
        compare([ok.n, cancel.n], [0, 2])
        keyClick(Qt.Key_Escape)
        compare([ok.n, cancel.n], [0, 3])
        keyClick(Qt.Key_Space)
        compare([ok.n, cancel.n], [0, 4])
        b.okButton.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare([ok.n, cancel.n], [1, 4])
        keyClick(Qt.Key_Escape)
        compare([ok.n, cancel.n], [1, 5])
        // The row itself: Return is OK.
        b.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare([ok.n, cancel.n], [2, 5])
        mouseClick(b.okButton)
        compare([ok.n, cancel.n], [3, 5])
        verify(b.okButton.isDefault)
    }

    function test_event_id_copy() {
        const l = createTemporaryObject(labelComponent, testCase)
        const field = findChild(l, "eventIdField")
        compare(field.text, "(none)")
        mouseClick(findChild(l, "copyArea"))
        verify(l.copiedNotice.visible)
        const target = createTemporaryObject(pasteTarget, testCase)
        target.paste()
        compare(target.text, "(none)")

        l.value = "vamp.3.1"
        compare(field.text, "vamp.3.1")
        const timer = findChild(l, "copiedTimer")
        verify(timer.running)
        mouseClick(findChild(l, "copyArea"))  // a second click inside the burst
        verify(timer.running)
        timer.triggered()
        verify(!l.copiedNotice.visible)
        target.text = ""
        target.paste()
        compare(target.text, "vamp.3.1")
    }

    function test_tool_window_size_fixed_and_closing_signalled() {
        const t = createTemporaryObject(toolComponent, testCase)
        compare(t.title, "Edit Tool")
        compare(t.modality, Qt.ApplicationModal)
        compare([t.minimumWidth, t.maximumWidth, t.minimumHeight, t.maximumHeight], [250, 250, 200, 200])
        compare(t.topSpacer.height, 20)
        compare(t.theme.default_bg_color, t.color)
        const closing = counter(t.windowClosing)
        t.visible = true
        t.close()
        compare(closing.n, 1)
        verify(!t.visible)
    }
}
