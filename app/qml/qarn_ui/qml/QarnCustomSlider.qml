import QtQuick
import QtQuick.Controls
import QtQuick.Window

// A horizontal slider with a snapping zero mark, arrow-key steps, Alt+right-click reset
// and a typed value popup (a right click, or the Menu key or Shift+F10 while it has the
// keyboard).
Slider {
    id: control

    property real zeroMark: 0.5
    property int zeroMarkWidth: 2
    property bool showZeroMark: true
    property string barFillColor: "#26a5de"
    property real snapTolerance: 0.03
    // An arrow's step: a slider that stores whole steps (stepSize) moves one of them, so
    // that every value a drag can set can be reached from the keys.
    property real step: stepSize > 0 ? stepSize : 5.0
    property alias sliderStep: control.step
    readonly property alias isFocused: control.activeFocus
    property var customDisplayFunction: function(v) { return Number(v).toFixed(3) }
    property var customInvertFunction: function(text) { return parseFloat(text) }
    property alias valuePopup: valuePopup
    // Optional: a function of the typed text giving why it cannot be taken ("" when it
    // can). A text it refuses leaves the value as it was, and the popup stays open with
    // the reason, so that a typed value is never brought within the limits unseen.
    property var typedCheck: null
    // What a typed value out of range is called in its refusal.
    property string valueName: "value"

    // A typedCheck for a slider of whole numbers: why the text is not one from `from` to
    // `to`, naming the value `what`; "" when it is.
    function wholeNumberRefusal(text, what) {
        const typed = String(text).trim()
        if (/^[+-]?[0-9]+$/.test(typed) && Number(typed) >= from && Number(typed) <= to)
            return ""
        return "The " + what + " must be a whole number from " + from + " to " + to + "."
    }
    // A typedCheck for a slider shown in a unit of its own (customDisplayFunction): why
    // the text is not a number from `low` to `high`, naming the value `what`; "" when it is.
    function numberRefusal(text, what, low, high) {
        const typed = String(text).trim()
        const n = Number(typed)
        if (typed !== "" && isFinite(n) && n >= low && n <= high)
            return ""
        return "The " + what + " must be a number from " + low + " to " + high + "."
    }

    value: 0.5
    from: 0
    to: 1
    focusPolicy: Qt.StrongFocus

    // The zero mark catches a move that comes near it. An arrow key's step that leaves
    // the mark is not caught: the step may be smaller than the catch (the volume's), and
    // the keys could then never move the slider off the mark.
    property bool leavingByKey: false
    onMoved: {
        if (!leavingByKey && showZeroMark && Math.abs(value - zeroMark) / (to - from) < snapTolerance)
            value = zeroMark
    }
    function stepByKey(steps) {
        const before = Math.abs(value - zeroMark)
        value = Math.max(from, Math.min(to, value + steps * step))
        leavingByKey = Math.abs(value - zeroMark) > before
        moved()
        leavingByKey = false
    }

    // The arrows move the focused slider, and the context-menu keys open its value popup
    // as a right click does; they are not the window's shortcuts then.
    function popupKey(event) {
        return (event.key === Qt.Key_Menu && event.modifiers === Qt.NoModifier)
               || (event.key === Qt.Key_F10 && event.modifiers === Qt.ShiftModifier)
    }
    Keys.onShortcutOverride: (event) => {
        event.accepted = (event.modifiers === Qt.NoModifier && (event.key === Qt.Key_Left || event.key === Qt.Key_Right))
                         || popupKey(event)
    }
    Keys.onPressed: (event) => {
        if (popupKey(event)) {
            valuePopup.open()
            event.accepted = true
        }
    }
    Keys.onRightPressed: (event) => {
        stepByKey(1)
        event.accepted = true
    }
    Keys.onLeftPressed: (event) => {
        stepByKey(-1)
        event.accepted = true
    }

    // The window's own room for refusals, when it keeps one (a tool window): a refusal
    // shown there lies clear of the window's texts and buttons, which the popup grown
    // under its field would cover.
    readonly property Window refusalWindow: control.Window.window && control.Window.window.refusalRoom !== undefined
                                            ? control.Window.window : null

    // A limit as the popup shows it ("-15", not "-15.000").
    function shownLimit(limit) {
        const shown = String(customDisplayFunction(limit)).trim()
        const n = Number(shown)
        return shown !== "" && isFinite(n) ? String(n) : shown
    }
    // Why a typed value (already inverted) lies outside the slider's range, in the units
    // the popup shows; "" when it lies inside. Rounding in the display functions (a
    // typed -80 dB is a hair below e^-3.2 as stored) is not counted against it.
    function rangeRefusal(typed) {
        const slack = (to - from) * 1e-9
        if (typed >= from - slack && typed <= to + slack)
            return ""
        return "The " + valueName + " must be a number from " + shownLimit(from) + " to " + shownLimit(to) + "."
    }

    // Takes the typed text through customInvertFunction. A text that gives no finite
    // number, or one outside the range, is refused: the value stays and the popup stays
    // open for a correction, saying why.
    function applyTypedValue() {
        valuePopup.refuse(typedCheck ? typedCheck(valuePopup.field.text) : "")
        if (valuePopup.refusal !== "")
            return false
        const typed = Number(customInvertFunction(valuePopup.field.text))
        if (!isFinite(typed)) {
            valuePopup.refuse("Enter a number.")
            return false
        }
        valuePopup.refuse(rangeRefusal(typed))
        if (valuePopup.refusal !== "")
            return false
        value = typed
        valuePopup.close()
        moved()
        return true
    }

    function takeKeyboardBack() {
        if (control.visible && control.enabled && !valuePopup.visible)
            control.forceActiveFocus(Qt.PopupFocusReason)
    }

    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 200
        implicitHeight: 4
        width: control.availableWidth
        height: implicitHeight
        radius: 2
        color: "#555555"

        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            color: control.barFillColor
            radius: 2
        }

        Rectangle {
            objectName: "zeroMark"
            readonly property real p: (control.zeroMark - control.from) / (control.to - control.from)
            visible: control.showZeroMark
            z: -50
            x: p * parent.width - handleRect.width * (p - 0.5) - control.zeroMarkWidth / 2
            y: -7
            width: control.zeroMarkWidth
            height: parent.height + 15
            radius: 1
            color: "#666666"
        }
    }

    handle: Rectangle {
        id: handleRect
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 16
        implicitHeight: 12
        radius: 2
        color: (control.pressed || control.hovered) ? Qt.lighter("#69696a", 1.3) : "#69696a"
        // The drop shadow, pre-drawn (images/make_shadows.py): a blur effect per slider
        // cost most of a screen's build time.
        Image {
            x: -8
            y: -8
            z: -1
            source: "qrc:/images/handle_shadow.png"
        }

        Loader {
            objectName: "focusMark"
            anchors.fill: parent
            active: control.activeFocus
            sourceComponent: FocusHighlight {}
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onPressed: (mouse) => {
            if (mouse.modifiers & Qt.AltModifier) {
                control.value = control.showZeroMark ? control.zeroMark : 0
                control.moved()
            } else {
                valuePopup.open()
            }
        }
    }

    // Its content is made at the first opening: most sliders on a screen never open it,
    // and a screen of them (the mixer's rows) would otherwise wait for all of it.
    Popup {
        id: valuePopup
        modal: true
        width: 200
        // Grows under the field for a refusal (see typedCheck), unless the window shows it.
        height: 50 + (refusal !== "" && !control.refusalWindow && contentLoader.item
                      ? contentLoader.item.refusalHeight + 5 : 0)
        // Kept inside the window: by a slider near its edge it would run past it.
        margins: 4
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

        property bool wanted: false
        // Why the typed text was not taken; empty while there is none.
        property string refusal: ""
        readonly property Item field: contentLoader.item ? contentLoader.item.field : null

        // Says why the text was not taken ("" once it is), in the window's room for it
        // when there is one.
        function refuse(reason) {
            const was = refusal
            refusal = reason
            if (control.refusalWindow && (reason !== "" || was !== ""))
                control.refusalWindow.refusal = reason
        }

        onAboutToShow: { wanted = true; refusal = "" }
        // A reason for a text left untaken goes with the popup, and the keyboard that was
        // in it comes back to the slider (Escape, a press outside, or a value taken with
        // Return or OK), in every window: Qt Quick hands it to the window's content, where
        // no control shows it and the arrows move nothing. Taken once that hand-over is
        // done. (The popup is modal: a press outside it reaches no other control.)
        property bool hadKeyboard: false
        onAboutToHide: {
            hadKeyboard = false
            const window = control.Window.window
            for (let up = window ? window.activeFocusItem : null; up; up = up.parent) {
                if (up === valuePopup.contentItem)
                    hadKeyboard = true
            }
        }
        onClosed: {
            refuse("")
            if (hadKeyboard)
                Qt.callLater(control.takeKeyboardBack)
        }
        onOpened: {
            valuePopup.field.text = control.customDisplayFunction(control.value)
            valuePopup.field.field.forceActiveFocus()
        }

        background: Loader {
            active: valuePopup.wanted
            sourceComponent: Rectangle {
                QarnTheme { id: theme }
                color: Qt.darker(theme.default_bg_color, 1.4)
            }
        }

        contentItem: Loader {
            id: contentLoader
            active: valuePopup.wanted
            sourceComponent: Item {
                readonly property alias field: valueField
                readonly property real refusalHeight: refusalText.implicitHeight

                Row {
                    id: fieldRow
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: (50 - valuePopup.topPadding - valuePopup.bottomPadding - height) / 2
                    spacing: 10
                    RecessedTextInput {
                        id: valueField
                        objectName: "valueField"
                        width: 120
                        numeric: true
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    FlatButton {
                        objectName: "valueOk"
                        text: "OK"
                        anchors.verticalCenter: parent.verticalCenter
                        onClicked: control.applyTypedValue()
                    }
                }

                Text {
                    id: refusalText
                    objectName: "valueRefusal"
                    anchors.top: fieldRow.bottom
                    anchors.topMargin: 5
                    width: parent.width
                    visible: valuePopup.refusal !== "" && !control.refusalWindow
                    text: valuePopup.refusal
                    wrapMode: Text.Wrap
                    color: "#E8A33D"
                }

                Connections {
                    target: valueField.field
                    function onAccepted() { control.applyTypedValue() }
                }
            }
        }
    }
}
