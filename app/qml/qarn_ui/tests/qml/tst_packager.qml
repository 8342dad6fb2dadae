import QtQuick
import QtTest
import com.qarnstudio.qarn_ui

TestCase {
    id: testCase
    name: "PackagerPage"
    when: windowShown

    Component { id: page; PackagerWindow {} }

    function item(w, name) { return findChild(w.contentItem, name) }
    function popupItem(w, name) { return findChild(w.resultPopup.contentItem, name) }

    function report(w, body) {
        w.controller.messageBody = body
        w.controller.message = true
        tryCompare(w.resultPopup, "opened", true)
    }

    function test_result_popup_data() {
        return [
            { tag: "empty", body: "", heading: "Packaging Complete", size: [400, 100], detail: false },
            { tag: "error", body: "Something: Error reading", heading: "Problems Encountered", size: [640, 480], detail: true },
            { tag: "warning", body: "Warning: no images", heading: "Problems Encountered", size: [640, 480], detail: true },
            { tag: "lower case", body: "no error here", heading: "Packaging Complete", size: [640, 480], detail: true },
        ]
    }

    function test_result_popup(data) {
        const w = createTemporaryObject(page, testCase)
        waitForRendering(w.contentItem)
        report(w, data.body)
        compare(popupItem(w, "heading").text, data.heading)
        compare([w.resultPopup.width, w.resultPopup.height], data.size)
        compare(popupItem(w, "detailArea").visible, data.detail)
        compare(popupItem(w, "copyButton").visible, data.detail)
        mouseClick(popupItem(w, "okButton"))
        tryCompare(w.resultPopup, "visible", false)
        compare(w.controller.message, false)
        compare(w.controller.messageBody, "")
        report(w, "again")  // the next result opens it again
    }

    function test_escape_leaves_the_result_alone() {
        const w = createTemporaryObject(page, testCase)
        waitForRendering(w.contentItem)
        report(w, "Done")
        keyClick(Qt.Key_Escape)
        tryCompare(w.resultPopup, "visible", false)
        compare(w.controller.message, true)
        compare(w.controller.messageBody, "Done")
    }

    function test_show_page_tab_cycle() {
        const w = createTemporaryObject(page, testCase)
        waitForRendering(w.contentItem)
        const cycle = w.tabCycle
        compare(cycle.length, 11)
        tryVerify(() => cycle[0].activeFocus)
        for (let i = 1; i <= cycle.length; ++i) {
            keyClick(Qt.Key_Tab)
            verify(cycle[i % cycle.length].activeFocus, "tab " + i)
        }
        keyClick(Qt.Key_Backtab)
        verify(cycle[cycle.length - 1].activeFocus)
        keyClick(Qt.Key_Tab)
        verify(cycle[0].activeFocus)
    }

    function test_controller_follows_the_inputs_and_files_follow_the_controller() {
        const w = createTemporaryObject(page, testCase)
        w.showName = "Show"
        w.sourceDirectory = "/no/such/folder"
        w.advancedFeatures = true
        compare(w.controller.name, "Show")
        compare(w.controller.sourceDirectory, "/no/such/folder")
        compare(w.controller.advancedFeatures, true)
        verify(w.title.startsWith("QARN Show Packager "))
        w.files = ["old.mid"]
        w.controller.filesChanged()
        compare(w.files.length, 0)
    }

    function test_settings_survive_a_restart() {
        let w = createTemporaryObject(page, testCase)
        w.showName = "Kept Show"
        w.destinationDirectory = "/packages"
        w.sfxSourceDirectory = "/oggs"
        w.advancedFeatures = true
        w.width = 700
        w.files = ["1.mid", "2.mid"]
        w.destroy()
        wait(0)
        w = createTemporaryObject(page, testCase)
        compare(w.showName, "Kept Show")
        compare(w.destinationDirectory, "/packages")
        compare(w.sfxSourceDirectory, "/oggs")
        compare(w.advancedFeatures, true)
        compare(w.width, 700)
        compare(w.files.length, 2)
        w.showName = ""
        w.destinationDirectory = ""
        w.sfxSourceDirectory = ""
        w.advancedFeatures = false
        w.files = []
    }
}
