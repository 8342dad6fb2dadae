import QtQuick
import QtTest
import com.qarnstudio.qarn_ui

TestCase {
    id: testCase
    name: "FileInputs"
    width: 500
    height: 400
    visible: true
    when: windowShown

    Component { id: fileInput; FileInputControl { width: 300; nameFilters: ["WAV Files (*.wav)", "All files (*)"] } }
    Component { id: folderInput; DirectoryInputControl { y: 80; width: 300; text: "Source Directory" } }
    Component { id: display; FileDisplay { y: 160; width: 200; height: 100; text: "MIDI Files" } }
    Component { id: packageControl; PackageControl { y: 300; width: 400; toggleText: "Advanced" } }

    property url probe

    function counter(signal) {
        const c = { n: 0 }
        signal.connect(function () { c.n += 1 })
        return c
    }

    function test_paths_convert_both_ways_data() {
        return [
            { tag: "plain", path: "/home/show/cue.wav", url: "file:///home/show/cue.wav" },
            { tag: "space", path: "/home/my show/cue.wav", url: "file:///home/my%20show/cue.wav" },
            { tag: "reserved characters", path: "/home/a#b/c?d%.wav", url: "file:///home/a%23b/c%3Fd%25.wav" },
            { tag: "unicode", path: "/home/Café/ü.wav", url: "file:///home/Caf%C3%A9/%C3%BC.wav" },
        ]
    }

    function test_paths_convert_both_ways(data) {
        probe = data.url
        compare(String(FilePaths.toUrl(data.path)), String(probe))
        compare(FilePaths.toLocalPath(data.url), data.path)
        compare(FilePaths.toLocalPath(FilePaths.toUrl(data.path)), data.path)
        compare(FilePaths.toLocalPath("https://example.org/a.wav"), "")
        compare(String(FilePaths.toUrl("")), "")
    }

    function test_chosen_file_gives_url_and_path() {
        const f = createTemporaryObject(fileInput, testCase)
        compare(f.dialog.nameFilters, ["WAV Files (*.wav)", "All files (*)"])
        const changes = counter(f.textChanged)
        f.takeChosenFile("file:///home/my%20show/cue%231.wav")
        probe = "file:///home/my%20show/cue%231.wav"
        compare(f.fileUrl, probe)
        compare(f.value, "/home/my show/cue#1.wav")
        compare(f.field.text, "/home/my show/cue#1.wav")
        compare(changes.n, 1)

    }

    // A long path shows its end, cut on the left with an ellipsis, never a letter cut
    // in half at the field's edge.
    function test_long_path_is_elided_on_the_left() {
        const f = createTemporaryObject(fileInput, testCase, { value: "/a.wav" })
        verify(!f.shownPath.truncated)
        verify(!f.field.visible)
        f.value = "/home/show/sound effects/act two/storm/the long thunder clap at the end.wav"
        compare(f.field.text, f.value)
        compare(f.shownPath.elide, Text.ElideLeft)
        verify(f.shownPath.truncated)
        verify(f.shownPath.visible)
        verify(f.shownPath.contentWidth <= f.shownPath.width)
    }

    function test_cancelled_dialog_changes_nothing() {
        const f = createTemporaryObject(fileInput, testCase, { value: "/a.wav", fileUrl: "file:///a.wav" })
        const changes = counter(f.textChanged)
        mouseClick(f.button)
        verify(f.dialog.visible)
        f.dialog.reject()
        compare(f.value, "/a.wav")
        compare(String(f.fileUrl), "file:///a.wav")
        compare(changes.n, 0)
    }

    function test_file_field_is_read_only() {
        const f = createTemporaryObject(fileInput, testCase)
        f.field.forceActiveFocus()
        verify(!f.field.activeFocus)
        compare(f.button.width, 60)
    }

    function test_folder_typed_and_chosen() {
        const d = createTemporaryObject(folderInput, testCase)
        const changes = counter(d.textChanged)
        d.value = "/set/from/outside"
        compare(changes.n, 0)
        compare(d.field.text, "/set/from/outside")
        d.field.forceActiveFocus()
        d.field.selectAll()
        keyClick(Qt.Key_X)
        keyClick(Qt.Key_Y)
        compare(changes.n, 2)
        compare(d.value, "xy")

        d.takeChosenFolder("file:///home/my%20shows/a%23b")
        compare(d.value, "/home/my shows/a#b")
        compare(changes.n, 3)

        mouseClick(d.button)
        verify(d.dialog.visible)
        d.dialog.reject()
        compare(d.value, "/home/my shows/a#b")
        compare(changes.n, 3)
    }

    function test_file_display_scrolls_only_when_needed() {
        const f = createTemporaryObject(display, testCase, { model: [] })
        verify(!findChild(f, "scrollBar").visible)
        verify(findChild(f, "box").visible)
        let names = []
        for (let i = 0; i < 30; ++i)
            names.push("song" + i + ".mid")
        f.model = names
        verify(findChild(f, "scrollBar").visible)
        f.value = ["one.mid"]
        compare(f.list.count, 1)
        verify(!findChild(f, "scrollBar").visible)
    }

    function test_package_control_keys() {
        const p = createTemporaryObject(packageControl, testCase)
        const clicks = counter(p.clicked)
        p.button.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(clicks.n, 1)
        compare(p.toggle.scale, 0.65)
        p.toggle.forceActiveFocus()
        compare(p.toggle.scale, 0.75)
        keyClick(Qt.Key_Return)
        verify(p.toggled)
        keyClick(Qt.Key_Space)
        verify(!p.toggled)
        compare(clicks.n, 1)
    }
}
