import QtQuick
import QtQuick.Controls
import QtTest
import com.qarnstudio.qarn_ui
import "helpers.js" as Helpers

TestCase {
    id: testCase
    name: "Buttons"
    width: 400
    height: 300
    visible: true
    when: windowShown

    Component { id: flatButton; FlatButton { x: 20; y: 20; text: "Apply" } }
    Component { id: bubbleButton; BubbleButton { x: 20; y: 80; imageSource: "qrc:/images/info_icon.svg" } }
    Component { id: graphicButton; GraphicButton { x: 200; y: 20; text: "Vamp" } }
    // A focused, an idle and a disabled button side by side on the window's background.
    Component {
        id: buttonRow
        Rectangle {
            property bool isDefault: false
            readonly property alias focusedButton: focusedButton
            readonly property alias idleButton: idleButton
            readonly property alias disabledButton: disabledButton
            x: 0; y: 150; width: 330; height: 50
            color: "#1a1a1a"
            FlatButton { id: focusedButton; x: 10; y: 12; width: 90; text: "OK"; isDefault: parent.isDefault }
            FlatButton { id: idleButton; x: 120; y: 12; width: 90; text: "OK"; isDefault: parent.isDefault }
            FlatButton {
                id: disabledButton; x: 230; y: 12; width: 90; text: "OK"; isDefault: parent.isDefault; enabled: false
            }
        }
    }
    Component {
        id: bevelHost
        Rectangle { width: 40; height: 20; color: "#282828"; BasicBevel { objectName: "bevel" } }
    }


    function test_flat_button_colours_data() {
        return [
            { tag: "default hovered", isDefault: true, action: "hover", expected: [66, 196, 255] },
            { tag: "default pressed", isDefault: true, action: "press", expected: [24, 106, 142] },
            { tag: "grey hovered", isDefault: false, action: "hover", expected: [103, 103, 103] },
            { tag: "grey pressed", isDefault: false, action: "press", expected: [53, 53, 53] },
            { tag: "grey idle", isDefault: false, action: "none", expected: [82, 82, 82] },
            { tag: "default disabled", isDefault: true, action: "disable", expected: [66, 66, 66] },
            { tag: "grey disabled", isDefault: false, action: "disable", expected: [66, 66, 66] },
        ]
    }

    function test_flat_button_colours(data) {
        const button = createTemporaryObject(flatButton, testCase, { isDefault: data.isDefault })
        if (data.action === "hover" || data.action === "press")
            mouseMove(button, 5, 5)
        if (data.action === "press")
            mousePress(button)
        if (data.action === "disable")
            button.enabled = false
        verify(Helpers.near(Helpers.rgb(button.background.color), data.expected),
               Helpers.rgb(button.background.color) + " vs " + data.expected)
        compare(button.contentItem.opacity, data.action === "disable" ? 0.3 : 1.0)
        if (data.action === "press")
            mouseRelease(button)
        mouseMove(testCase, 390, 290)
    }

    function test_focused_flat_button_shows_hover_colour_and_active_colour_under_space() {
        const button = createTemporaryObject(flatButton, testCase)
        mouseMove(testCase, 390, 290)
        button.forceActiveFocus()
        compare(button.background.color, button.hoverColor)
        verify(Helpers.near(Helpers.rgb(button.background.color), [103, 103, 103]))
        keyPress(Qt.Key_Space)
        compare(button.background.color, button.activeColor)
        keyRelease(Qt.Key_Space)
    }

    // Each control inside an item that records the keys no control took, as the main
    // window's transport does.
    Component {
        id: keyHost
        FocusScope {
            id: host
            property var passed: []
            property int acted: 0
            readonly property alias flat: flat
            readonly property alias bubble: bubble
            readonly property alias graphic: graphic
            readonly property alias tab: tab
            readonly property alias check: check
            readonly property alias combo: combo
            width: 400; height: 300
            Keys.onPressed: (event) => {
                if (event.key !== Qt.Key_Shift)
                    host.passed = host.passed.concat([event.key + "/" + event.modifiers])
            }
            FlatButton { id: flat; x: 10; y: 10; text: "Caesura"; onClicked: host.acted++ }
            BubbleButton { id: bubble; x: 120; y: 10; onClicked: host.acted++ }
            GraphicButton { id: graphic; x: 220; y: 10; text: "Next"; onClicked: host.acted++ }
            CustomTabBar {
                y: 100
                CustomTabButton { text: "Events" }
                CustomTabButton { id: tab; text: "Markers"; onClicked: host.acted++ }
            }
            CustomCheckbox { id: check; x: 10; y: 160; checkboxTextStr: "Loop"; onToggled: host.acted++ }
            CustomComboBox {
                id: combo; x: 200; y: 160; width: 150; model: ["Piano", "Bass", "Drums"]
                onActivated: host.acted++
            }
        }
    }

    function test_shift_space_on_a_control_goes_past_it_data() {
        return [{ tag: "flat button", name: "flat" }, { tag: "bubble button", name: "bubble" },
                { tag: "graphic button", name: "graphic" }, { tag: "tab button", name: "tab" },
                { tag: "check box", name: "check" }, { tag: "closed combo box", name: "combo" }]
    }

    // Shift+Space is not the focused control's: it does not press it (no click, no tab
    // switched, no box opened) and reaches the items around it, where the main window's
    // Stop is; a plain Space still presses it.
    function test_shift_space_on_a_control_goes_past_it(data) {
        const host = createTemporaryObject(keyHost, testCase)
        let control = host[data.name]
        if (data.name === "graphic")
            control = control.button
        if (data.name === "combo")
            control = control.comboControl
        control.forceActiveFocus()
        verify(control.activeFocus)
        const checked = data.name === "check" ? control.checked : false
        keyClick(Qt.Key_Space, Qt.ShiftModifier)
        compare(host.passed, [Qt.Key_Space + "/" + Qt.ShiftModifier])
        compare(host.acted, 0)
        if (data.name === "tab")
            verify(!control.checked)
        if (data.name === "check")
            compare(control.checked, checked)
        if (data.name === "combo")
            verify(!control.popup.visible)
        verify(!control.pressed)
        keyClick(Qt.Key_Space)
        compare(host.passed.length, 1)
        if (data.name === "combo") {
            tryVerify(() => control.popup.opened)
            keyClick(Qt.Key_Space)
            tryVerify(() => !control.popup.visible)
        } else {
            compare(host.acted, 1)
        }
    }

    // An open list keeps its keys: none reaches the items around it, but Shift+Space,
    // which is Stop everywhere, closes the list without choosing and goes on.
    function test_an_open_list_keeps_its_keys_but_stop() {
        const host = createTemporaryObject(keyHost, testCase)
        const combo = host.combo.comboControl
        combo.forceActiveFocus()
        keyClick(Qt.Key_Space)
        tryVerify(() => combo.popup.opened)
        for (const key of [Qt.Key_Right, Qt.Key_Period, Qt.Key_Comma, Qt.Key_Q, Qt.Key_BracketLeft, Qt.Key_Down])
            keyClick(key)
        keyClick(Qt.Key_Period, Qt.ShiftModifier)
        compare(host.passed, [])
        verify(combo.popup.visible)
        keyClick(Qt.Key_Space, Qt.ShiftModifier)
        compare(host.passed, [Qt.Key_Space + "/" + Qt.ShiftModifier])
        tryVerify(() => !combo.popup.visible)
        compare(host.combo.currentIndex, 0)
        keyClick(Qt.Key_Space)
        tryVerify(() => combo.popup.opened)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !combo.popup.visible)
        compare(host.combo.currentIndex, 0)
        keyClick(Qt.Key_Right)
        compare(host.passed, [Qt.Key_Space + "/" + Qt.ShiftModifier, Qt.Key_Right + "/0"])
    }

    // The brightest pixel inside a button (its label), as the sum of its channels.
    function brightestIn(image, button) {
        let best = 0
        for (let y = button.y + 2; y < button.y + button.height - 2; ++y) {
            for (let x = button.x + 2; x < button.x + button.width - 2; ++x)
                best = Math.max(best, image.red(x, y) + image.green(x, y) + image.blue(x, y))
        }
        return best
    }

    function test_focus_is_a_ring_and_never_reads_as_disabled_data() {
        return [{ tag: "grey", isDefault: false }, { tag: "default", isDefault: true }]
    }

    // Focus once drew a dark overlay over face and label, which a user took for the
    // disabled grey: the focused button keeps its bright label and gains a ring around it.
    function test_focus_is_a_ring_and_never_reads_as_disabled(data) {
        const row = createTemporaryObject(buttonRow, testCase, { isDefault: data.isDefault })
        mouseMove(testCase, 390, 290)
        row.focusedButton.forceActiveFocus()
        verify(row.focusedButton.activeFocus)
        waitForRendering(row)
        const image = grabImage(row)

        const focused = brightestIn(image, row.focusedButton)
        const idle = brightestIn(image, row.idleButton)
        const disabled = brightestIn(image, row.disabledButton)
        verify(focused >= idle - 30, "focused label " + focused + " vs idle " + idle)
        verify(disabled < idle - 200, "disabled label " + disabled + " vs idle " + idle)

        // Left of each button, in the gap the ring lies in: the accent colour beside the
        // focused button, the background beside the others.
        const ringAt = (button) => [image.red(button.x - 2, button.y + button.height / 2),
                                    image.green(button.x - 2, button.y + button.height / 2),
                                    image.blue(button.x - 2, button.y + button.height / 2)]
        verify(Helpers.near(ringAt(row.focusedButton), [38, 165, 222]), String(ringAt(row.focusedButton)))
        verify(Helpers.near(ringAt(row.idleButton), [26, 26, 26]), String(ringAt(row.idleButton)))
        verify(Helpers.near(ringAt(row.disabledButton), [26, 26, 26]), String(ringAt(row.disabledButton)))
    }

    function test_tooltip_without_text_never_shows() {
        const button = createTemporaryObject(flatButton, testCase)
        mouseMove(button, 5, 5)
        verify(button.hovered)
        verify(!button.toolTip.visible)
        button.toolTip.text = "Apply the change"
        tryCompare(button.toolTip, "visible", true)
        mouseMove(testCase, 390, 290)
    }

    function test_bubble_button_icon_and_tint() {
        const button = createTemporaryObject(bubbleButton, testCase, { toggled: true })
        const icon = findChild(button, "icon")
        compare(icon.source.toString(), "qrc:/images/info_icon.svg")
        verify(!findChild(button, "tint").visible)
        button.colorToggledOn = true
        verify(findChild(button, "tint").visible)
        button.toggledOnImageSource = "qrc:/images/lock.svg"
        compare(icon.source.toString(), "qrc:/images/lock.svg")
    }

    function test_disabled_bubble_button_hides_radiance_and_tint() {
        const button = createTemporaryObject(bubbleButton, testCase,
                                             { toggled: true, colorToggledOn: true, radiant: true })
        verify(findChild(button, "radiance").visible)
        button.enabled = false
        verify(!findChild(button, "radiance").visible)
        verify(!findChild(button, "tint").visible)
    }

    // The lit Exit Vamp (radiant, toggled, tinted) that has the keyboard shows its focus
    // ring over the lit face, not under it: the radiance (a shader effect, which this
    // offscreen test does not draw) covers all the face.
    function test_lit_bubble_button_shows_its_focus_ring() {
        const button = createTemporaryObject(bubbleButton, testCase,
                                             { toggled: true, colorToggledOn: true, radiant: true, pulsing: false })
        button.forceActiveFocus(Qt.TabFocusReason)
        const ring = findChild(button, "focusRing")
        const radiance = findChild(button, "radiance")
        verify(ring.visible && radiance.visible)
        const order = (item) => {
            const children = button.background.children
            for (let i = 0; i < children.length; ++i) {
                if (children[i] === item)
                    return i
            }
            return -1
        }
        const drawn = (item) => [item.z, order(item)]
        const [ringZ, ringOrder] = drawn(ring)
        const [radianceZ, radianceOrder] = drawn(radiance)
        verify(ring.parent === radiance.parent)
        verify(ringZ > radianceZ || (ringZ === radianceZ && ringOrder > radianceOrder),
               "the ring is drawn under the radiance: " + [ringZ, ringOrder] + " vs " + [radianceZ, radianceOrder])
    }

    function test_bubble_button_return_clicks_and_click_takes_no_focus() {
        const button = createTemporaryObject(bubbleButton, testCase)
        let clicks = 0
        button.clicked.connect(() => clicks++)
        mouseClick(button)
        compare(clicks, 1)
        verify(!button.activeFocus)
        button.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(clicks, 2)
        verify(!button.toggled)  // the user of the button drives it
    }

    function test_graphic_button_size_follows_its_image() {
        const button = createTemporaryObject(graphicButton, testCase)
        compare(button.width, 64)
        compare(button.height, 18)
        button.imageSource = "qrc:/images/info_icon.svg"
        compare(button.height, 42)
        button.showImage = false
        compare(button.height, 18)
    }

    function test_graphic_button_clicks_by_mouse_and_return() {
        const button = createTemporaryObject(graphicButton, testCase)
        let clicks = 0
        button.clicked.connect(() => clicks++)
        mouseClick(button)
        compare(clicks, 1)
        button.button.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(clicks, 2)
    }

    function test_bevel_edges_derive_from_the_parent() {
        const host = createTemporaryObject(bevelHost, testCase)
        const bevel = findChild(host, "bevel")
        compare(Helpers.rgb(bevel.bevel_light_color), Helpers.rgb(Qt.lighter("#282828", 1.3)))
        compare(Helpers.rgb(bevel.bevel_dark_color), Helpers.rgb(Qt.lighter("#282828", 0.9)))
        compare(findChild(bevel, "bottomEdge").y, 20)
        bevel.hide_bottom = true
        verify(!findChild(bevel, "bottomEdge").visible)
        verify(findChild(bevel, "rightEdge").visible)
    }
}
