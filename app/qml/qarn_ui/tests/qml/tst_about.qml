import QtQuick
import QtTest
import com.qarnstudio.qarn_ui

TestCase {
    id: testCase
    name: "AboutWindows"
    width: 800
    height: 600
    visible: true
    when: windowShown

    Component { id: about; Item { width: 800; height: 600; property alias about: a; AboutWindow { id: a } } }
    Component { id: bare; Item { width: 700; height: 500; property alias about: a; AboutWindow { id: a; rootWindow: null } } }
    Component { id: acknowledgements; AcknowledgementsWindow { acknowledgementText: "Qt 6\nLGPL-3.0" } }

    function test_popup_opens_centred_and_closes_on_escape() {
        const a = createTemporaryObject(about, testCase).about
        compare(findChild(a, "versionText").text, "Version See Installation File for Version Info")
        a.open()
        tryCompare(a.popup, "opened", true)
        compare(a.popup.width, 525)
        compare(a.popup.x, (800 - 525) / 2)
        compare(a.popup.y, (600 - a.popup.height) / 2)
        let clicks = 0
        a.acknowledgementsClicked.connect(() => clicks += 1)
        mouseClick(findChild(a.popup.contentItem, "acknowledgementsButton"))
        compare(clicks, 1)
        keyClick(Qt.Key_Escape)
        tryCompare(a.popup, "visible", false)
    }

    // The popup opens on Close with its focus ring: Space closes it; Shift+Tab goes to
    // Acknowledgments, which Return presses.
    function test_popup_opens_on_close_with_its_focus_shown() {
        const a = createTemporaryObject(about, testCase).about
        let clicks = 0
        a.acknowledgementsClicked.connect(() => clicks += 1)
        a.open()
        tryCompare(a.popup, "opened", true)
        const close = findChild(a.popup.contentItem, "closeButton")
        tryVerify(() => close.activeFocus)
        verify(findChild(close, "focusRing").visible)
        keyClick(Qt.Key_Space)
        tryCompare(a.popup, "visible", false)
        a.open()
        tryCompare(a.popup, "opened", true)
        tryVerify(() => close.activeFocus)
        keyClick(Qt.Key_Tab, Qt.ShiftModifier)
        verify(findChild(a.popup.contentItem, "acknowledgementsButton").activeFocus)
        keyClick(Qt.Key_Return)
        compare(clicks, 1)
        keyClick(Qt.Key_Escape)
        tryCompare(a.popup, "visible", false)
    }

    function test_without_root_window_centres_over_itself() {
        const a = createTemporaryObject(bare, testCase).about
        a.version = "2.0.0"
        a.versionIdentifier = "20250826 MVP Candidate"
        a.open()
        tryCompare(a.popup, "opened", true)
        compare(a.popup.x, (700 - 525) / 2)
        compare(findChild(a.popup.contentItem, "versionText").text, "Version 2.0.0")
        compare(findChild(a.popup.contentItem, "versionIdentifierText").font.italic, true)
        mouseClick(findChild(a.popup.contentItem, "closeButton"))
        tryCompare(a.popup, "visible", false)
    }

    function test_acknowledgements_window() {
        const w = createTemporaryObject(acknowledgements, testCase)
        verify(w.visible)
        compare([w.width, w.height], [640, 480])
        // Its own title, never the application's name that the window manager falls back to.
        compare(w.title, "Acknowledgments")
        compare(findChild(w.contentItem, "acknowledgementText").text, "Qt 6\nLGPL-3.0")
        verify(findChild(w.contentItem, "acknowledgementText").readOnly)
        // The keyboard starts in the text: Space and Page Down turn it without a Tab first.
        w.requestActivate()
        tryCompare(w, "active", true)
        tryCompare(w, "activeFocusItem", findChild(w.contentItem, "acknowledgementText"))
        mouseClick(findChild(w.contentItem, "closeButton"))
        verify(!w.visible)
    }
}
