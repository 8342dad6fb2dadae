import QtQuick
import QtQuick.Controls
import QtTest
import com.qarnstudio.qarn_ui
import "helpers.js" as Helpers

TestCase {
    id: testCase
    name: "Indicators"
    width: 400
    height: 300
    visible: true
    when: windowShown

    Component { id: meter; VolumeIndicatorSegmented { width: 300; height: 20; segments: 10 } }
    Component { id: pie; WaitIndicator {} }
    Component { id: progress; FlatProgressBar { width: 300 } }

    function litWidths(m) {
        const widths = []
        for (let i = 0; i < m.segments; ++i) {
            const s = m.segmentAt(i)
            widths.push(s.lit.visible ? s.lit.width / s.width : 0)
        }
        return widths
    }

    function test_level_meter_data() {
        return [
            { tag: "full", value: 1.0, full: 10, partial: false, label: "0 dB" },
            { tag: "half", value: 0.5, full: 7, partial: true, label: "-6 dB" },
            { tag: "-60 dB", value: 0.001, full: 0, partial: true, label: "-60 dB" },
            { tag: "silent", value: 0, full: 0, partial: false, label: "-∞ dB" },
            { tag: "above full", value: 2.0, full: 10, partial: false, label: "6 dB" },
        ]
    }

    function test_level_meter(data) {
        const m = createTemporaryObject(meter, testCase, { value: data.value })
        waitForRendering(m)
        const widths = litWidths(m)
        // The top segment's lit part may run a fraction of a pixel past its end.
        compare(widths.filter(w => w >= 1 - 1e-9).length, data.full)
        const partial = widths.filter(w => w > 0 && w < 1 - 1e-9)
        compare(partial.length, data.partial ? 1 : 0)
        if (data.partial)
            compare(widths.indexOf(partial[0]), data.full)  // the segment at the top of the level
        compare(findChild(m, "label").text, data.label)
    }

    function test_level_meter_label_rounds_halves_upwards() {
        const m = createTemporaryObject(meter, testCase, { value: Math.pow(10, -6.5 / 20) })
        compare(m.label, "-6 dB")
    }

    function test_level_meter_colours_and_spacing() {
        const m = createTemporaryObject(meter, testCase, { value: 1.0 })
        compare(m.segmentAt(0).lit.color, Qt.color("green"))
        const last = m.interpolateColor(Qt.color("green"), Qt.color("lightgreen"), 0.9)
        compare(m.segmentAt(9).lit.color, last)
        verify(m.segmentAt(9).lit.color !== Qt.color("lightgreen"))
        const bar = findChild(m, "bar")
        m.width = 100 + 4 + 5 + 35
        tryCompare(bar, "width", 100)
        compare(m.spacing, 1)
        const eight = createTemporaryObject(meter, testCase, { segments: 8, width: 200 + 4 + 5 + 35 })
        tryCompare(findChild(eight, "bar"), "width", 200)
        compare(eight.spacing, 2)
    }

    // A clock the test moves by hand.
    QtObject {
        id: manualClock
        property real now: 1000000
        function read() { return now }
    }

    function test_wait_indicator_fills_over_its_time() {
        const p = createTemporaryObject(pie, testCase, { clock: manualClock.read })
        p.start(0)
        verify(!p.visible)
        p.start(-1)
        verify(!p.timer.running)
        p.start(2)
        verify(p.visible && p.timer.running)
        manualClock.now += 500
        p.timer.triggered()
        fuzzyCompare(p.angle, 90, 1e-9)
        manualClock.now += 500
        p.timer.triggered()
        fuzzyCompare(p.angle, 180, 1e-9)
        p.start(4)  // only changes the length; the start stays
        manualClock.now += 1000
        p.timer.triggered()
        fuzzyCompare(p.progress, 0.5, 1e-9)
        manualClock.now += 2000
        p.timer.triggered()
        compare(p.progress, 1)
        compare(p.angle, 360)
        verify(!p.visible && !p.timer.running)
    }

    function test_progress_bar_fill_and_tip() {
        const b = createTemporaryObject(progress, testCase, { value: 0 })
        compare(findChild(b, "fill").width, 0)
        compare(b.tip.width, 0)
        b.value = 1
        compare(findChild(b, "fill").width, b.contentItem.width)
        compare(b.tip.width, 64)
        b.value = 0.5
        compare(b.tip.width, 32)
        compare(b.tip.radius, 0)
    }

    function test_progress_bar_shimmer_restarts_on_every_change() {
        const b = createTemporaryObject(progress, testCase, { value: 0.5 })
        b.value = 0.6
        verify(b.shimmer.running)
        b.shimmer.complete()
        verify(!b.shimmer.running)
        b.value = 0.7
        verify(b.shimmer.running)
        compare(b.shimmer.from, 0)
    }
}
