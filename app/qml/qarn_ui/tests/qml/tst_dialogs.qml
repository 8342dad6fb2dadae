import QtQuick
import QtQuick.Controls
import QtTest
import com.qarnstudio.qarn_ui
import "helpers.js" as Helpers

TestCase {
    id: testCase
    name: "Dialogs"
    width: 200
    height: 200
    visible: true
    when: windowShown

    Component { id: messageWindow; FlatDialogWindow { title: "Error"; text: "Something went wrong." } }
    Component {
        id: inputWindow
        FlatInputWindow { title: "Rename"; text: "New name for the marker" }
    }
    Component { id: spy; SignalSpy {} }

    function spyOn(target, signalName) {
        return createTemporaryObject(spy, testCase, { target: target, signalName: signalName })
    }

    // Shows the window and gives it the keyboard, as a user's click on it would.
    function show(win) {
        win.visible = true
        win.requestActivate()
        tryVerify(() => win.active)
    }

    // --- FlatDialogWindow

    function test_message_icons_data() {
        return [
            { tag: "error", type: "error", icon: "qrc:/images/error_icon.svg", colour: "#ff5757" },
            { tag: "Warning", type: "Warning", icon: "qrc:/images/warning_icon.svg", colour: "#ffc400" },
            { tag: "warning", type: "warning", icon: "qrc:/images/warning_icon.svg", colour: "#ffc400" },
            { tag: "info", type: "info", icon: "qrc:/images/info_icon.svg", colour: "#00aeef" },
            { tag: "lock has no look here", type: "lock", icon: "", colour: "#c0c0c0" },
            { tag: "empty", type: "", icon: "", colour: "#c0c0c0" },
        ]
    }

    function test_message_icons(data) {
        const win = createTemporaryObject(messageWindow, testCase, { type: data.type })
        compare(win.getIconFromType(win.type), data.icon)
        compare(String(Qt.color(win.getIconColorFromType(win.type))), data.colour)
        compare(findChild(win.contentItem, "icon").source.toString(), data.icon)
    }

    function test_message_keys_and_ok_answer_once_data() {
        return [
            { tag: "OK button", key: 0, ticked: false },
            { tag: "Return", key: Qt.Key_Return, ticked: false },
            { tag: "Enter", key: Qt.Key_Enter, ticked: false },
            { tag: "Space on the OK it opens on", key: Qt.Key_Space, ticked: false },
            { tag: "Escape with the box ticked", key: Qt.Key_Escape, ticked: true },
            { tag: "OK with the box ticked", key: 0, ticked: true },
        ]
    }

    function test_message_keys_and_ok_answer_once(data) {
        const win = createTemporaryObject(messageWindow, testCase, { showCheckbox: true })
        const accepted = spyOn(win, "accepted")
        const confirmed = spyOn(win, "checkboxConfirmed")
        show(win)
        verify(win.okButton.activeFocus)
        win.checkbox.checked = data.ticked
        if (data.key === 0)
            mouseClick(win.okButton)
        else
            keyClick(data.key)
        compare(accepted.count, 1)
        compare(confirmed.count, data.ticked ? 1 : 0)
        verify(!win.visible)
    }

    function test_message_system_close_answers_nothing() {
        const win = createTemporaryObject(messageWindow, testCase)
        const accepted = spyOn(win, "accepted")
        show(win)
        win.close()
        verify(!win.visible)
        compare(accepted.count, 0)
    }

    function test_long_message_wraps_and_grows_only_in_height() {
        const win = createTemporaryObject(messageWindow, testCase)
        show(win)
        waitForRendering(win.contentItem)
        const shortHeight = win.height
        win.text = "A long message that cannot fit on one line of the narrow column of the window, "
                   + "so it wraps at word boundaries and the window grows in height."
        compare(win.width, 325)
        tryVerify(() => win.height > shortHeight)
        compare(win.minimumHeight, win.height)
        compare(win.maximumHeight, win.height)
        compare(findChild(win.contentItem, "message").width, 293)
    }

    // --- FlatInputWindow

    function test_accept_button_enabling_data() {
        return [
            { tag: "entry empty", input: true, value: "", confirm: false, ticked: false, enabled: false },
            { tag: "entry blanks", input: true, value: "   ", confirm: false, ticked: false, enabled: false },
            { tag: "entry filled", input: true, value: "Act 2", confirm: false, ticked: false, enabled: true },
            { tag: "no entry", input: false, value: "", confirm: false, ticked: false, enabled: true },
            { tag: "confirmation unticked", input: false, value: "", confirm: true, ticked: false, enabled: false },
            { tag: "confirmation ticked", input: false, value: "", confirm: true, ticked: true, enabled: true },
            { tag: "both satisfied", input: true, value: "x", confirm: true, ticked: true, enabled: true },
        ]
    }

    function test_accept_button_enabling(data) {
        const win = createTemporaryObject(inputWindow, testCase,
                                          { showInputField: data.input, value: data.value, showConfirmation: data.confirm })
        const accepted = spyOn(win, "accepted")
        show(win)
        win.confirmationBox.checked = data.ticked
        compare(win.acceptButton.enabled, data.enabled)
        win.contentItem.forceActiveFocus()
        findChild(win.contentItem, "content").forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(accepted.count, data.enabled ? 1 : 0)
        compare(win.visible, !data.enabled)
    }

    function test_answers_one_signal_each_data() {
        return [
            { tag: "accept button", action: "accept", signal: "accepted" },
            { tag: "cancel button", action: "cancel", signal: "cancelled" },
            { tag: "negate button", action: "negate", signal: "negated" },
            { tag: "Escape cancels", action: "escape", signal: "cancelled" },
            { tag: "Escape with a third answer takes it", action: "escape3", signal: "negated" },
            { tag: "Escape cancels where the third answer destroys", action: "escape3c", signal: "cancelled" },
            // Return presses the button that has the focus, the default one only from a field.
            { tag: "Return on a focused cancel", action: "returnOnCancel", signal: "cancelled" },
            { tag: "Return on a focused third answer", action: "returnOnNegate", signal: "negated" },
            { tag: "Enter on a focused cancel", action: "enterOnCancel", signal: "cancelled" },
            { tag: "Return in the field", action: "returnInField", signal: "accepted" },
        ]
    }

    function test_answers_one_signal_each(data) {
        const win = createTemporaryObject(inputWindow, testCase,
                                          { value: "Coda", showNegateButton: ["negate", "escape3", "escape3c", "returnOnNegate"].includes(data.action),
                                            escapeCancels: data.action === "escape3c" })
        const spies = { accepted: spyOn(win, "accepted"), cancelled: spyOn(win, "cancelled"), negated: spyOn(win, "negated") }
        show(win)
        if (data.action === "accept")
            mouseClick(win.acceptButton)
        else if (data.action === "cancel")
            mouseClick(win.cancelButton)
        else if (data.action === "negate")
            mouseClick(win.negateButton)
        else if (data.action === "returnOnCancel" || data.action === "enterOnCancel") {
            win.cancelButton.forceActiveFocus()
            keyClick(data.action === "returnOnCancel" ? Qt.Key_Return : Qt.Key_Enter)
        } else if (data.action === "returnOnNegate") {
            win.negateButton.forceActiveFocus()
            keyClick(Qt.Key_Return)
        } else if (data.action === "returnInField") {
            win.entry.field.forceActiveFocus()
            keyClick(Qt.Key_Return)
        } else
            keyClick(Qt.Key_Escape)
        for (const name in spies)
            compare(spies[name].count, name === data.signal ? 1 : 0, name)
        verify(!win.visible)
    }

    // A question without a text entry opens with the keyboard on its default button, the
    // accept answer, and shows it (its focus ring): Return and Space there accept; Tab
    // goes on to the next answer and Shift+Tab back to the one before, which Return then
    // presses. Waiting for its confirmation, it opens on the box.
    function test_question_without_entry_opens_on_its_default_button() {
        const win = createTemporaryObject(inputWindow, testCase, { showNegateButton: true, showInputField: false })
        const accepted = spyOn(win, "accepted")
        const cancelled = spyOn(win, "cancelled")
        const negated = spyOn(win, "negated")
        show(win)
        verify(win.acceptButton.activeFocus)
        verify(findChild(win.acceptButton, "focusRing").visible)
        keyClick(Qt.Key_Return)
        compare([accepted.count, cancelled.count, negated.count], [1, 0, 0])
        show(win)
        verify(win.acceptButton.activeFocus)
        keyClick(Qt.Key_Space)
        compare([accepted.count, cancelled.count, negated.count], [2, 0, 0])
        show(win)
        keyClick(Qt.Key_Tab)
        verify(win.negateButton.activeFocus)
        keyClick(Qt.Key_Return)
        compare([accepted.count, cancelled.count, negated.count], [2, 0, 1])
        show(win)
        keyClick(Qt.Key_Tab, Qt.ShiftModifier)
        verify(win.cancelButton.activeFocus)
        keyClick(Qt.Key_Return)
        compare([accepted.count, cancelled.count, negated.count], [2, 1, 1])

        const confirm = createTemporaryObject(inputWindow, testCase, { showConfirmation: true, showInputField: false })
        show(confirm)
        verify(confirm.confirmationBox.activeFocus)
    }

    // Escape on the close prompt must not choose "Close Without Saving".
    function test_unsaved_changes_prompt_escape_and_close_keep_the_edits() {
        const win = createTemporaryObject(inputWindow, testCase, {
            type: "warning", title: "Unsaved Changes",
            text: "You have unsaved changes.  If you quit now, they will be lost forever.",
            acceptButtonText: "Save and Close", cancelButtonText: "Close Without Saving",
            negateButtonText: "Cancel", showNegateButton: true, showInputField: false })
        const saved = spyOn(win, "accepted")
        const discarded = spyOn(win, "cancelled")
        const stayed = spyOn(win, "negated")
        show(win)
        keyClick(Qt.Key_Escape)
        compare(discarded.count, 0)
        compare(saved.count, 0)
        compare(stayed.count, 1)

        const again = createTemporaryObject(inputWindow, testCase, { showNegateButton: true, showInputField: false })
        const discardedAgain = spyOn(again, "cancelled")
        const savedAgain = spyOn(again, "accepted")
        show(again)
        again.close()  // the window's close button
        compare(discardedAgain.count, 0)
        compare(savedAgain.count, 0)
    }

    function test_preamble_and_confirmation_visibility_data() {
        return [
            { tag: "confirmation with preamble", confirm: true, preamble: "Read this", preambleShown: true },
            { tag: "confirmation without preamble", confirm: true, preamble: "", preambleShown: false },
            { tag: "no confirmation", confirm: false, preamble: "Read this", preambleShown: false },
        ]
    }

    function test_preamble_and_confirmation_visibility(data) {
        const win = createTemporaryObject(inputWindow, testCase,
                                          { showConfirmation: data.confirm, confirmationPreamble: data.preamble })
        compare(findChild(win.contentItem, "preamble").visible, data.preambleShown)
        compare(win.confirmationBox.visible, data.confirm)
    }

    function test_input_icons_data() {
        return [
            { tag: "lock", type: "LOCK", icon: "qrc:/images/lock.svg", colour: "#aaaaaa" },
            { tag: "info", type: "info", icon: "qrc:/images/info_icon.svg", colour: "#00aeef" },
            { tag: "unknown", type: "other", icon: "", colour: "#c0c0c0" },
        ]
    }

    function test_input_icons(data) {
        const win = createTemporaryObject(inputWindow, testCase, { type: data.type })
        compare(findChild(win.contentItem, "icon").source.toString(), data.icon)
        compare(String(Qt.color(win.getIconColorFromType(win.type))), data.colour)
    }

    function test_input_window_layout() {
        const win = createTemporaryObject(inputWindow, testCase)
        compare(win.width, 425)
        compare(win.height, win.minimumHeight)
        compare(Helpers.rgb(win.color), [38, 38, 38])
        compare(Helpers.rgb(win.entry.backgroundColor), [48, 48, 48])
        compare(win.acceptButtonText, "OK")
        compare(win.cancelButtonText, "Cancel")
        verify(!win.showNegateButton)
    }

    function test_message_box_holds_the_text() {
        const box = createTemporaryObject(Qt.createComponent("qrc:/qt/qml/com/qarnstudio/qarn_ui/qml/MessageBox.qml"),
                                          testCase, { text: "Line one\nLine two" })
        compare(box.width, 500)
        compare(box.text, "Line one\nLine two")
    }
}
